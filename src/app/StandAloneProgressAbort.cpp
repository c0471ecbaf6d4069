/*
 * Shows a modal progress dialog for a render: a bar and centred text for the current image and,
 * when several files are rendered, a second bar with an "Image n of m" line, plus a Cancel button.
 * The worker calls UpdateProgress and UpdateFileProgress from any thread; calls made off the
 * dialog's thread are queued to the Show methods, which run on it. Cancel, or any rejection of the
 * dialog, only sets the flag that CheckAbort returns; the dialog stays open until its owner closes
 * it.
 */
#include "app/StandAloneProgressAbort.h"

#include "controls/core/TWFontControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// The metrics the path is shortened with: a default font at 12 points, the size the label's
// style sheet gives it.
QFont ElisionFont()
{
    QFont font;
    font.setPointSizeF(12.0);
    return font;
}

QLabel* MakeCentredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QLabel"), TWFontControl::Size12, QString()));
    return label;
}

QProgressBar* MakeBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    return bar;
}

// fraction × 100 truncated toward zero, kept within the bar's range (a NaN counts as 0).
int Percent(double fraction)
{
    // E.g. 0.456 gives 45, 0.999 gives 99, 1.2 gives 100 and -0.1 gives 0.
    const double v = fraction * 100.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 100.0)
        return 100;
    return static_cast<int>(v);
}

} // namespace

StandAloneProgressAbort::StandAloneProgressAbort(bool multipleFiles, QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_elisionMetrics(ElisionFont())
{
    setModal(true);
    setMinimumSize(250, 50);

    auto* layout = new QVBoxLayout(this);
    m_imageProgressBar = MakeBar(this);
    layout->addWidget(m_imageProgressBar);
    m_imageLabel = MakeCentredLabel(this);
    layout->addWidget(m_imageLabel);
    // Without several files the second bar and its label stay null, and ShowFileProgress then does
    // nothing.
    if (multipleFiles) {
        m_fileProgressBar = MakeBar(this);
        layout->addWidget(m_fileProgressBar);
        m_fileLabel = MakeCentredLabel(this);
        layout->addWidget(m_fileLabel);
    }
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addStretch();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    connect(m_cancelButton, &QPushButton::clicked, this, &StandAloneProgressAbort::onCancel);
    // Escape or closing the window also rejects the dialog, which cancels the same way the button
    // does.
    connect(this, &QDialog::rejected, this, &StandAloneProgressAbort::onCancel);
}

StandAloneProgressAbort::~StandAloneProgressAbort() = default;

bool StandAloneProgressAbort::CheckAbort()
{
    return m_cancelled;
}

void StandAloneProgressAbort::UpdateProgress(double fraction, const QString& text)
{
    if (QThread::currentThread() != thread()) {
        // The lambda holds its own copies of fraction and text; the call returns before anything
        // is shown.
        QMetaObject::invokeMethod(this, [this, fraction, text] { ShowProgress(fraction, text); }, Qt::QueuedConnection);
        return;
    }
    ShowProgress(fraction, text);
}

void StandAloneProgressAbort::ShowProgress(double fraction, const QString& text)
{
    m_imageProgressBar->setValue(Percent(fraction));
    // ElideLeft keeps the end of the text within the bar's width, measured with the 12-point font.
    m_imageLabel->setText(m_elisionMetrics.elidedText(text, Qt::ElideLeft, m_imageProgressBar->width()));
}

void StandAloneProgressAbort::UpdateFileProgress(int finished, int count)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, finished, count] { ShowFileProgress(finished, count); },
                                  Qt::QueuedConnection);
        return;
    }
    ShowFileProgress(finished, count);
}

void StandAloneProgressAbort::ShowFileProgress(int finished, int count)
{
    // After the last image (finished == count) the last line stays until the dialog goes away;
    // (0, 0) has nothing to show either.
    if (!m_fileProgressBar || !m_fileLabel || finished == count)
        return;
    // E.g. finished 2 of count 5 gives a bar at 40 and "Image 3 of 5", naming the image now in
    // progress.
    m_fileProgressBar->setValue(Percent(double(finished) / double(count)));
    m_fileLabel->setText(tr("Image %1 of %2").arg(finished + 1).arg(count));
}

void StandAloneProgressAbort::onCancel()
{
    m_cancelled = true;
}
