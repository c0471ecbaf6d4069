#pragma once
// The failure of a preview pass as the user reads it: one translated message made from a result
// code. -108 (out of memory) and -1 (general failure) have texts; every other code gives an empty
// message. The code itself is not kept. Carried by value in the preview's renderingError signals.

#include "imaging/TWResult.h"

#include <QMetaType>
#include <QString>

#include <exception>

class PreviewErrorException : public std::exception
{
public:
    PreviewErrorException() = default;
    explicit PreviewErrorException(TWResult result);

    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

Q_DECLARE_METATYPE(PreviewErrorException)
