// ORVAN_API marks what the deliverable libraries export. They are built with hidden visibility, so a
// class or function declared in a public header carries it and everything else stays inside the
// library. A static build (ORVAN_STATIC) has no symbol table to manage and defines it empty.
#pragma once

#if defined(ORVAN_STATIC)
#define ORVAN_API
#else
#define ORVAN_API __attribute__((visibility("default")))
#endif
