// A source of a library that names the core alone and includes a header of the soil library:
// the include check must refuse it.
#include "core/constants.h"
#include "soil/richards.h"
