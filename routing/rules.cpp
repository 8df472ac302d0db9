// Release and abstraction rules (routing/rules.h).
#include "routing/rules.h"
