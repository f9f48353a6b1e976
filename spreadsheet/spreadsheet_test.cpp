#include "spreadsheet/spreadsheet.h"

#include <gtest/gtest.h>

int main_placeholder;
