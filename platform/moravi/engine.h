// Starting and stopping the framework's engine: the one "Fab" tool with its
// property objects, the document, the engine thread and every engine
// function the application calls by name (moravi.h).
//
// Events the engine raises (dispatch::raise): "onToolChanged" once after the
// start; "onNewDocument" for a new, opened or newly imported design;
// "onDocumentRenamed" when the design's file name changes;
// "onDocumentStatusChanged" when the modified flag or the name changes;
// "onSceneChanged" when the model or the computed parts change (the view
// reads current_scene()); "onHomeCamera" when the camera should go home;
// "onUndoChanged" when what can be undone or redone may have changed
// ("canUndoCurrentDocument", "canRedoCurrentDocument"); "onComputeChanged"
// when a background compute of the plans starts or ends ("fabComputeBusy").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "moravi/scene.h"

namespace moravi {

// What the engine needs from its host. Every hook may be left empty: a
// chooser then answers "nothing chosen", an error goes to standard error,
// a question answers yes.
struct engine_options_t {
  // Folder of the user's preset files ("stock-presets.json",
  // "joinery-presets.json"); created when missing. Empty: no preset store.
  std::string presets_folder;
  // A file to open among the extensions (without dots); "" when cancelled.
  std::function<std::string(const std::string& title, const std::vector<std::string>& extensions)> choose_file_to_open;
  // A path to save to, proposing a name with the extension; "" when cancelled.
  std::function<std::string(const std::string& title, const std::string& suggested_name,
                            const std::string& extension)>
      choose_file_to_save;
  // A folder; "" when cancelled.
  std::function<std::string(const std::string& title)> choose_folder;
  // Shows a failure the user must know of (a failed import, plans not written).
  std::function<void(const std::string& message, const std::string& informative)> show_error;
  // Asks a yes/no question (replacing a modified design); true: go on.
  std::function<bool(const std::string& message, const std::string& informative)> confirm;
  // Whether the cloud session is still valid ("IsSessionValid"); empty: yes.
  std::function<bool()> session_valid;
  // The design's thumbnail as PNG bytes (the 3D view's render of the scene).
  std::function<std::string(const scene_t& scene, int width, int height)> render_thumbnail;
  // Where the view turns its camera home ("autoCamInitHomeCamera"); the
  // engine also raises the event "onHomeCamera".
  std::function<void()> home_camera;
};

// Starts the engine once: registers the engine functions, creates the
// document and the "Fab" tool and installs its property objects; the event
// "onToolChanged" follows from the event loop (without an application
// object, at once). A second call without stop_engine does nothing.
void start_engine(const engine_options_t& options);
// Stops the engine thread (the operation under way ends first), removes the
// engine functions and the property objects.
void stop_engine();
bool engine_running();

}  // namespace moravi
