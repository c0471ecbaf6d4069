#pragma once
// The style of compact tool bars (the roll-up panels' headers, the editor window's tool bar):
// the platform style with tool buttons 6 pixels and combo boxes 15 pixels narrower than it
// would make them. Everything else is the platform's. GUI thread only.

#include <QProxyStyle>

class ToolBarStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ToolBarStyle();
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
