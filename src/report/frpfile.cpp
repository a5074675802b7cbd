#include "report/frpfile.h"
