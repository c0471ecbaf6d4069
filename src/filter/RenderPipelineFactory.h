#pragma once
// How the product filter gets its two render pipelines without this library linking the render
// engine: the render library implements RenderPipelineFactory (making a
// LumivaneRenderPipeline<unsigned char> / <unsigned short> with the owning filter) and registers
// it once at start, before any filter is created:
//
//     RenderPipelineFactory::Register(std::make_shared<LumivaneRenderPipelineFactory>());
//
// (The application and the render tests call the render library's registration function; a
// static initialiser in a static library would be dropped by the linker.) A filter created
// while no factory is registered has no pipelines: Get8BitRenderPipeline() and
// Get16BitRenderPipeline() then return null.
//
// The returned shared pointers must be the only owners of the pipelines: the filter destroys
// its 16-bit pipeline before its 8-bit one, in its destructor.

#include <memory>

template <typename T>
class RenderPipeline;
class LumivaneFilter;

class RenderPipelineFactory
{
public:
    virtual ~RenderPipelineFactory() = default;

    // Called by the LumivaneFilter constructor, 8-bit first. The filter is fully constructed
    // as a Filter but its pipelines are not set yet; a pipeline keeps the reference only.
    virtual std::shared_ptr<RenderPipeline<unsigned char>> Create8BitPipeline(LumivaneFilter& owner) = 0;
    virtual std::shared_ptr<RenderPipeline<unsigned short>> Create16BitPipeline(LumivaneFilter& owner) = 0;

    // Thread-safe; the last registration wins. Register(nullptr) removes the factory.
    static void Register(std::shared_ptr<RenderPipelineFactory> factory);
    static std::shared_ptr<RenderPipelineFactory> Registered();
};
