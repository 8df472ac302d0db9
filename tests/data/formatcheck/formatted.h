// A header as clang-format leaves it: the format check must pass it.
#pragma once

int Formatted(int a, int b);
