# The layers of src/, bottom to top. Each entry is a folder under src/ (relative path); a library
# belongs to the entry of its own folder or, failing that, of the nearest parent folder listed, so
# a new sub-folder library takes its parent's layer without an entry of its own. A library may
# include headers only of libraries it links, and only of libraries on a lower level or under the
# same entry (a folder's sub-folder libraries, which link each other one way only). Folders on
# one level do not include each other.
set(LUMI_LAYERS
  # Qt-free base: pixel code, the host editor's plug-in interface, the link's transport.
  "imaging platform/hostapi pluginlink/ipc"
  # Platform services, compiled-in resources, the host editor's plug-ins.
  "platform resources photoshop"
  # Image files.
  "imageio"
  # Parameters and presets.
  "filter"
  # The film render engine; the parameter controls (they draw with nothing of the render).
  "render controls"
  # Live preview, online services, the host simulator, the plug-in server link (it scales and
  # keeps the host's image with nothing of the preview).
  "preview online platform/fakehost pluginlink"
  # Preset browser.
  "presetbrowser"
  # The application shell.
  "app"
  # The editor window.
  "window"
  # The installer.
  "installer")

# Includes that break the layer rule today, each as "<library>><library it includes>"; reported on
# every configure, not an error. Empty this list as the includes go.
set(LUMI_LAYER_EXCEPTIONS)
