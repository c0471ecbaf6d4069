/*
 * Keeps one registered factory behind a mutex; Register replaces it and Registered returns a copy
 * of the shared pointer, so a caller keeps its factory alive after a replacement.
 */
#include "filter/RenderPipelineFactory.h"

#include <mutex>

namespace {
std::mutex s_factoryMutex;
std::shared_ptr<RenderPipelineFactory> s_factory;
}  // namespace

void RenderPipelineFactory::Register(std::shared_ptr<RenderPipelineFactory> factory)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    s_factory = std::move(factory);
}

std::shared_ptr<RenderPipelineFactory> RenderPipelineFactory::Registered()
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    return s_factory;
}
