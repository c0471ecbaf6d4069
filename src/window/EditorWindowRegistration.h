#pragma once
// Makes the editor window reachable from the application: registers the dialog factory
// (BaseGraphicsApplication::SetFilterDialogFactory; kind 0 is the product window LumivaneDialog,
// any other kind the plain FilterWindow) and the editor window opener (SetEditorWindowOpener) whose
// link reports the window's close result (0 = accepted). The program calls it once in main,
// before the application object runs.

#include <memory>

class EditorWindowLink;
class FilterWindow;

void RegisterEditorWindow();

// The application's link over one window (exposed for tests).
std::unique_ptr<EditorWindowLink> MakeEditorWindowLink(std::shared_ptr<FilterWindow> window);

// The control column of the plain window in the stand-alone program: the navigator above a page of
// the basic look sliders, each over the range of its key's control in the parameter table.
// Registered by RegisterEditorWindow under the name "basic"; a product window with its own pages
// does not run the builders.
void RegisterBasicPages();
