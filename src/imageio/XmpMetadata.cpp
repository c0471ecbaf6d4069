/*
 * Wraps the exempi C interface in two owners: a process-wide toolkit whose constructor runs
 * xmp_init and whose destructor runs xmp_terminate only when that init succeeded, and a metadata
 * object owning one XmpPtr handle. Every metadata object keeps a shared reference to the toolkit
 * from Acquire, so the toolkit outlives each handle freed through it. When the toolkit is not
 * ready the handle stays null, and then the getters return nothing, the setters false and the
 * serialisers an empty string.
 */
#include "imageio/XmpMetadata.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>

namespace imageio {

XmpToolkit::XmpToolkit() : m_ready(xmp_init()) {}

XmpToolkit::~XmpToolkit()
{
    if (m_ready)
        xmp_terminate();
}

std::shared_ptr<XmpToolkit> XmpToolkit::Acquire()
{
    // Thread-safe first use; destroyed at exit after every other holder has let go.
    static const std::shared_ptr<XmpToolkit> holder(new XmpToolkit);
    return holder;
}

// Reads the calling thread's last exempi error code; a few codes get a short reason after the
// number, any other code gets the number alone.
QString XmpToolkit::LastErrorText()
{
    const int code = xmp_get_error();
    switch (code) {
    case XMPErr_BadFileFormat:
        return QStringLiteral("XMP Toolkit error %1 (bad file format)").arg(code);
    case XMPErr_NoFileHandler:
        return QStringLiteral("XMP Toolkit error %1 (no file handler)").arg(code);
    case XMPErr_TooLargeForJPEG:
        return QStringLiteral("XMP Toolkit error %1 (packet too large for JPEG)").arg(code);
    case XMPErr_BadXMP:
    case XMPErr_BadXML:
    case XMPErr_BadRDF:
        return QStringLiteral("XMP Toolkit error %1 (malformed XMP)").arg(code);
    case XMPErr_BadTIFF:
    case XMPErr_BadJPEG:
        return QStringLiteral("XMP Toolkit error %1 (malformed file)").arg(code);
    default:
        return QStringLiteral("XMP Toolkit error %1").arg(code);
    }
}

// The handle is created only after initialisation succeeded; otherwise Valid() stays false.
XmpMetadata::XmpMetadata() : m_toolkit(XmpToolkit::Acquire())
{
    if (m_toolkit->Ready())
        m_xmp = xmp_new_empty();
}

XmpMetadata::~XmpMetadata()
{
    if (m_xmp)
        xmp_free(m_xmp);
}

// Shares the toolkit reference and duplicates the properties with xmp_copy, so two objects never
// share a handle; a source without a handle gives a copy without one.
XmpMetadata::XmpMetadata(const XmpMetadata& other) : m_toolkit(other.m_toolkit)
{
    if (other.m_xmp)
        m_xmp = xmp_copy(other.m_xmp);
}

XmpMetadata& XmpMetadata::operator=(const XmpMetadata& other)
{
    if (this != &other) {
        // The copy is made before the old handle is freed; a source without a handle leaves this
        // object without one as well.
        XmpPtr copy = other.m_xmp ? xmp_copy(other.m_xmp) : nullptr;
        if (m_xmp)
            xmp_free(m_xmp);
        m_xmp = copy;
    }
    return *this;
}

void XmpMetadata::Clear()
{
    // Without an initialised toolkit the current properties are kept.
    if (!m_toolkit->Ready())
        return;
    // The new empty object is made first and the old one freed after it.
    XmpPtr fresh = xmp_new_empty();
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
}

std::optional<int> XmpMetadata::GetInt(const char* schema, const char* name) const
{
    int32_t value = 0;
    // Empty both when there is no handle and when exempi reports the property missing or not
    // readable as a 32-bit integer.
    if (m_xmp && xmp_get_property_int32(m_xmp, schema, name, &value, nullptr))
        return int(value);
    return std::nullopt;
}

std::optional<std::string> XmpMetadata::GetText(const char* schema, const char* name) const
{
    if (!m_xmp)
        return std::nullopt;
    // The exempi string is freed on every path; the result holds its own copy of the text.
    XmpStringPtr text = xmp_string_new();
    std::optional<std::string> result;
    if (xmp_get_property(m_xmp, schema, name, text, nullptr))
        result = std::string(xmp_string_cstr(text));
    xmp_string_free(text);
    return result;
}

bool XmpMetadata::Has(const char* schema, const char* name) const
{
    return m_xmp && xmp_has_property(m_xmp, schema, name);
}

bool XmpMetadata::SetText(const char* schema, const char* name, const std::string& value)
{
    return m_xmp && xmp_set_property(m_xmp, schema, name, value.c_str(), 0);
}

bool XmpMetadata::SetInt(const char* schema, const char* name, int value)
{
    return m_xmp && xmp_set_property_int32(m_xmp, schema, name, value, 0);
}

std::string XmpMetadata::Serialize() const
{
    if (!m_xmp)
        return {};
    XmpStringPtr text = xmp_string_new();
    std::string result;
    // Omits the packet wrapper and asks for no padding.
    if (xmp_serialize(m_xmp, text, XMP_SERIAL_OMITPACKETWRAPPER, 0))
        result = xmp_string_cstr(text);
    xmp_string_free(text);
    return result;
}

std::string XmpMetadata::SerializePacket(bool compact, uint32_t padding) const
{
    if (!m_xmp)
        return {};
    XmpStringPtr text = xmp_string_new();
    std::string result;
    // Flag 0 selects the default, non-compact form.
    if (xmp_serialize(m_xmp, text, compact ? XMP_SERIAL_USECOMPACTFORMAT : 0, padding))
        result = xmp_string_cstr(text);
    xmp_string_free(text);
    return result;
}

bool XmpMetadata::Parse(const std::string& packet)
{
    if (!m_toolkit->Ready())
        return false;
    // Parsed into a fresh object, so a packet that fails to parse leaves the current properties
    // untouched.
    XmpPtr parsed = xmp_new(packet.data(), packet.size());
    if (!parsed)
        return false;
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = parsed;
    return true;
}

} // namespace imageio
