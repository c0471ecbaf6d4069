#pragma once
// A host simulator whose document is a photograph: the picture of a JPEG or TIFF file, read
// with the application's image reader, in the mode, depth and filter case the test asks for
// (its size is the picture's).

#include "platform/fakehost/FakeHost.h"

#include <QString>

#include <memory>

namespace lumi::fakehost {

// Throws ImageIOException when the file cannot be read, std::invalid_argument for a bad spec.
std::unique_ptr<FakeHost> OpenPhotograph(const QString& path, DocumentSpec spec);

} // namespace lumi::fakehost
