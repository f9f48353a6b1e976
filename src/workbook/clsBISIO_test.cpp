#include "workbook/clsBISIO.h"
