#include "preview/PreviewErrorException.h"

#include <QObject>

PreviewErrorException::PreviewErrorException(TWResult result)
{
    switch (static_cast<int>(result)) {
    case -108:
        m_message = QObject::tr("The filter ran out of available memory while rendering the preview image.");
        break;
    case -1:
        // Two blanks after the first full stop: the stored translations use this text as their key.
        m_message = QObject::tr("A general error occurred during previewing.  Restarting the application may fix the problem.");
        break;
    default:
        break;
    }
}
