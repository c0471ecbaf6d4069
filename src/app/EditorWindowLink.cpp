/*
 * Keeps the registered editor window opener and remote host adapter factory in function-local
 * statics; each setter replaces what its getter returns, and both stay empty until registered.
 */
#include "app/EditorWindowLink.h"

#include "filter/IHostAdapter.h"

namespace {

EditorWindowOpener& editorWindowOpener()
{
    // Made on first use, so registration works whatever order static objects of other files are
    // initialised in.
    static EditorWindowOpener opener;
    return opener;
}

RemoteHostAdapterFactory& remoteHostAdapterFactory()
{
    static RemoteHostAdapterFactory factory;
    return factory;
}

} // namespace

void SetEditorWindowOpener(EditorWindowOpener opener)
{
    editorWindowOpener() = std::move(opener);
}

const EditorWindowOpener& RegisteredEditorWindowOpener()
{
    return editorWindowOpener();
}

void SetRemoteHostAdapterFactory(RemoteHostAdapterFactory factory)
{
    remoteHostAdapterFactory() = std::move(factory);
}

const RemoteHostAdapterFactory& RegisteredRemoteHostAdapterFactory()
{
    return remoteHostAdapterFactory();
}
