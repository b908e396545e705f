// The property objects of the "Fab" tool: one per engine property name of
// the property table, each a view of one value of the document's property
// manager in the document's current units (model lengths in "modelUnits",
// stock lengths in "stockUnits", joint lengths in "jointUnits"; the manager
// holds inches), with bounds, clamping and one target.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "moravi/moravi.h"

namespace moravi {

class document_t;
class engine_property_t;

class property_set_t {
 public:
  explicit property_set_t(document_t& document);
  ~property_set_t();
  property_set_t(const property_set_t&) = delete;
  property_set_t& operator=(const property_set_t&) = delete;

  // Every object by engine name ("units" and "jointUnits" are one object).
  std::map<std::string, property_t*> objects() const;
  property_t* find(const std::string& name) const;

  // Tells the target of every object whose shown value changed since it was
  // last told (a new document, an undo, a unit switch, a new model) with
  // code 2.
  void announce();

  // Called after every write through an object with its engine name and
  // code (the engine marks its computed parts stale).
  std::function<void(const std::string& name, int code)> on_write;

  // Engine values the application keeps derived from the model: the model's
  // extent along x, y, z in inches as imported (0 without a model) and its
  // face count.
  std::function<std::vector<double>()> model_extent;

 private:
  friend class engine_property_t;
  document_t& document_;
  std::vector<std::unique_ptr<engine_property_t>> owned_;
  std::map<std::string, property_t*> by_name_;
  int announcing_ = 0;
};

// The materials of the 3D view, in the order of "materialNameIndex": their
// names (the material pop-up's items) and colours (RGB 0 to 1); an index
// outside the list gives the first.
const std::vector<std::string>& material_names();
std::array<float, 3> material_colour(int index);

// The joinery kind of the libraries for a "jointType" value (0 Diamond to
// 9 Tongue): "diamond", "gear", ... ; "seam" for any other value.
const char* joinery_for_joint_type(int joint_type);

}  // namespace moravi
