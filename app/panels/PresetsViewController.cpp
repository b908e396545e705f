#include "app/panels/PresetsViewController.h"
