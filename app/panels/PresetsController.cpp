#include "app/panels/PresetsController.h"
