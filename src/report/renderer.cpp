#include "report/renderer.h"
