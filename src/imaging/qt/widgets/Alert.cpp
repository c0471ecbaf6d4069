/*
 * Shows an alert through a replaceable presenter kept behind a mutex. Without a presenter it falls
 * back to a modal critical QMessageBox when a QApplication runs on the calling thread and is not
 * closing down, and otherwise to one console line.
 */
#include "imaging/qt/widgets/Alert.h"

#include "imaging/qt/Console.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <mutex>

namespace {

std::mutex s_presenterMutex;
AlertPresenter s_presenter;

bool onGuiThreadOfGuiApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread()
           && !QCoreApplication::closingDown();
}

void defaultPresenter(const QString& title, const QString& message)
{
    if (onGuiThreadOfGuiApplication()) {
        QMessageBox box(QMessageBox::Critical, title, title, QMessageBox::Ok);
        box.setInformativeText(message);
        box.exec();
        return;
    }
    TW_WriteToConsole(title + QStringLiteral(": ") + message);
}

} // namespace

void DisplayAlert(const std::string& title, const std::string& message, long)
{
    const QString t = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    const QString m = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // The presenter is copied under the lock and called outside it, so a presenter may call
    // SetAlertPresenter or DisplayAlert itself without deadlocking on the mutex.
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(s_presenterMutex);
        presenter = s_presenter;
    }
    if (presenter)
        presenter(t, m);
    else
        defaultPresenter(t, m);
}

void SetAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard<std::mutex> lock(s_presenterMutex);
    s_presenter = std::move(presenter);
}
