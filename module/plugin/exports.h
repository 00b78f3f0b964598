// The module's boundary with its host: two C exports, found by undecorated
// name.
//
//   PluginNameQX7()                 -> static UTF-16 text "Lobra,5"
//   PluginExecQX7(path_ref, grid)   reads the settings file, fills the grid
//
// Strings at the boundary are NUL-terminated UTF-16: wchar_t on Windows,
// char16_t elsewhere (where wchar_t is 32-bit). The grid record (see
// types/uCSType.h) belongs to the host and outlives the call; the module
// writes only ClosedProfile, RowCount, ColumnCount and the points of the rows
// it generates. The name text is static module data: never change or free it.
//
// Exec calls may run on several threads at once: each call keeps its state to
// itself. Neither export throws.
#pragma once

#include "types/uCSType.h"

#if defined(_WIN32)
#define LOBRA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define LOBRA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace lobra {
#if defined(_WIN32)
using PluginChar = wchar_t;
#else
using PluginChar = char16_t;
#endif
static_assert(sizeof(PluginChar) == 2, "strings at the boundary are UTF-16");

// The module's name: its name, a comma, and the digit 5.
inline constexpr PluginChar kPluginName[] = {'L', 'o', 'b', 'r', 'a', ',', '5', 0};

// What a host resolves from the module.
using PluginNameFn = const PluginChar* (*)();
using PluginExecFn = void (*)(const PluginChar* const* path_ref, SurfaceGrid* grid);
}  // namespace lobra

extern "C" {

// Returns the module's name, "Lobra,5": the same address on every call.
// Safe from any thread at any time.
LOBRA_PLUGIN_EXPORT const lobra::PluginChar* PluginNameQX7() noexcept;

// `path_ref` is the address of the host's variable holding the settings
// file's path (read once; a null variable or pointer counts as an empty path,
// which names no file). Resets the settings to their defaults, reads what the
// file supplies from section "Setup", and fills `grid` completely. A null
// `grid` is ignored. If memory runs out before generation starts, the record
// is left untouched.
LOBRA_PLUGIN_EXPORT void PluginExecQX7(const lobra::PluginChar* const* path_ref,
                                       lobra::SurfaceGrid* grid) noexcept;
}
