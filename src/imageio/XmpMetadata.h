#pragma once
// exempi (the XMP Toolkit's C interface) behind two small owners: the process-wide toolkit
// initialisation and one XMP metadata object.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct _Xmp* XmpPtr;

namespace imageio {

// The toolkit is initialised once per process, on first use, and terminated when the last holder
// lets go: a static holder keeps it until exit, and every user holds a reference, so users that
// outlive static destruction still find it initialised.
class XmpToolkit {
public:
    static std::shared_ptr<XmpToolkit> Acquire();
    bool Ready() const { return m_ready; }
    ~XmpToolkit();
    XmpToolkit(const XmpToolkit&) = delete;
    XmpToolkit& operator=(const XmpToolkit&) = delete;

    // Text for the toolkit's last error on this thread.
    static QString LastErrorText();

private:
    XmpToolkit();
    bool m_ready = false;
};

// One XMP metadata object (the properties of one packet). Copies are deep.
class XmpMetadata {
public:
    XmpMetadata();
    ~XmpMetadata();
    XmpMetadata(const XmpMetadata& other);
    XmpMetadata& operator=(const XmpMetadata& other);

    bool Valid() const { return m_xmp != nullptr; }
    XmpPtr Handle() const { return m_xmp; }
    // Removes every property.
    void Clear();

    std::optional<int> GetInt(const char* schema, const char* name) const;
    std::optional<std::string> GetText(const char* schema, const char* name) const;
    bool Has(const char* schema, const char* name) const;
    bool SetText(const char* schema, const char* name, const std::string& value);
    bool SetInt(const char* schema, const char* name, int value);
    // The properties as RDF/XML text without packet wrapper; empty when serialisation fails.
    std::string Serialize() const;
    // A complete packet for embedding in a file (wrapper and `padding` bytes of room for in-place
    // edits); `compact` uses the shorter attribute form. Empty when serialisation fails.
    std::string SerializePacket(bool compact, uint32_t padding) const;
    // Replaces the properties by those of an RDF/XML packet; false when it does not parse.
    bool Parse(const std::string& packet);

private:
    std::shared_ptr<XmpToolkit> m_toolkit;
    XmpPtr m_xmp = nullptr;
};

} // namespace imageio
