#include "helper/json.h"
