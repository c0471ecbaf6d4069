#include "app/AboutBox.h"

#include "app/BaseGraphicsApplication.h"
#include "filter/ProductInfo.h"
#include "platform/BuildInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

// Q_INIT_RESOURCE has to be used outside any namespace, so the registration sits in this
// file-level function.
static void RegisterAboutResources() { Q_INIT_RESOURCE(about); }

void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

// No position is checked: after a left press on this label, a left release emits clicked even when
// the pointer has moved off it. That release is consumed and never reaches QLabel.
void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QString AboutBox::GetVersion()
{
    return lumi::platform::ApplicationShortVersion();
}

void AboutBox::InitResources()
{
    // The flag means the constructor, CreditsText and outside callers together register the
    // resources only once.
    static bool done = false;
    if (!done) {
        done = true;
        RegisterAboutResources();
    }
}

QString AboutBox::CreditsText()
{
    InitResources();
    const QString installed = ProductInfo::Current().GetFactoryDataFolder() + QStringLiteral("/AboutBox/Credits.txt");
    QFile file(installed);
    // The emptiness test runs first so that, with no factory folder, the bare path
    // "/AboutBox/Credits.txt" is never opened. Bytes are decoded as Latin-1.
    if (!ProductInfo::Current().GetFactoryDataFolder().isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString::fromLatin1(file.readAll());
    QFile builtIn(QStringLiteral(":/credits.txt"));
    if (builtIn.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString::fromLatin1(builtIn.readAll());
    return QString();
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    InitResources();
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; }") + QStringLiteral(" QWidget { font-size:11pt; }"));
    setObjectName(QStringLiteral("AboutBox"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);

    // Each label made here closes the dialog when clicked, because its clicked signal is connected
    // to accept.
    auto label = [this](QWidget* parent) {
        auto* l = new AboutBoxLabel(parent);
        connect(l, &AboutBoxLabel::clicked, this, &QDialog::accept);
        return l;
    };
    productLogo = label(this);
    productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));
    productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(productLogo, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    versionLabel = label(this);
    versionLabel->setText(tr("Product Version: <b>") + GetVersion() + tr(" x64") + tr(" Release") +
                          QStringLiteral("</b>"));
    layout->addWidget(versionLabel);
    qtLabel = label(this);
    qtLabel->setText(tr("Qt Version: <b>%1</b>").arg(QString::fromLatin1(qVersion())));
    layout->addWidget(qtLabel);
    creditsLabel = label(this);
    creditsLabel->setText(CreditsText());
    layout->addWidget(creditsLabel, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    companyLogo = label(this);
    companyLogo->setPixmap(QPixmap(QStringLiteral(":/company_logo.png")));  // none compiled in: empty
    companyLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    copyrightLabel = label(this);
    copyrightLabel->setWordWrap(true);
    copyrightLabel->setMargin(20);
    copyrightLabel->setAlignment(Qt::AlignBottom);
    copyrightLabel->setText(BaseGraphicsApplication::GetCopyrightText());
    row->addWidget(companyLogo);
    row->addWidget(copyrightLabel);
    layout->addLayout(row);
    // SetFixedSize makes the dialog take the layout's size hint and stops the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QDialog::mousePressEvent(event);
}

// Mirrors AboutBoxLabel: a left press followed by a left release on the dialog's own area accepts
// it.
void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
