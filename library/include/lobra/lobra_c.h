/* Lobra's C interface: the library for every language with a foreign
 * function interface.
 *
 * Handles are opaque: a LobraShape holds a generated grid, a LobraMesh one
 * mesh made from it, a LobraBytes one written file. Each is made by a
 * function of this header and released with its _delete function; NULL may
 * be released.
 *
 * Every function that can fail returns a LobraStatus. On failure it writes
 * nothing to its outputs, and lobra_last_error() gives one line for a person,
 * for the calling thread, until that thread's next call; on success it
 * clears it. A pointer argument that the function needs and gets as NULL is
 * LOBRA_INVALID_ARGUMENT.
 *
 * Results are read by pointer and size. A pointer into a shape's grid stays
 * valid until the shape is deleted; a pointer into a LobraMesh or a
 * LobraBytes until that is deleted. Text is UTF-8; a value text is given with its length
 * and may hold any byte. */
#ifndef LOBRA_LOBRA_C_H
#define LOBRA_LOBRA_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(LOBRA_STATIC_LIBRARY)
#define LOBRA_C_API
#elif defined(_WIN32)
#if defined(LOBRA_BUILDING_LIBRARY)
#define LOBRA_C_API __declspec(dllexport)
#else
#define LOBRA_C_API __declspec(dllimport)
#endif
#else
#define LOBRA_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum LobraStatus {
  LOBRA_OK = 0,
  LOBRA_CANNOT_READ_SETTINGS = 1, /* settings file missing, not a regular file, unreadable */
  LOBRA_CANNOT_LOAD_MODULE = 2,   /* the module file does not load */
  LOBRA_NOT_A_MODULE = 3,         /* it lacks PluginNameQX7 or PluginExecQX7 */
  LOBRA_UNUSABLE_GRID = 4,        /* the module returned a grid of a size no shape has */
  LOBRA_NO_SURFACE = 5,           /* the grid is all zero or not a number */
  LOBRA_UNFIT_COORDINATE = 6,     /* the format cannot hold a coordinate */
  LOBRA_FORMAT_UNAVAILABLE = 7,   /* this build cannot write the format */
  LOBRA_INVALID_ARGUMENT = 8,     /* a null pointer, an unknown name, a value out of range */
  LOBRA_WRITE_FAILED = 9,         /* encoding failed */
  LOBRA_OUT_OF_MEMORY = 10
} LobraStatus;

/* Any other value is refused with LOBRA_INVALID_ARGUMENT. */
typedef enum LobraPrecision { LOBRA_FLOAT = 0, LOBRA_DOUBLE = 1 } LobraPrecision;

/* The five settings, with the module's meaning: see lobra_setting_info. */
typedef struct LobraSettings {
  int32_t type;
  int32_t aspect_rate;
  int32_t count;
  double depth;
  int crystallized; /* 0 or 1 */
} LobraSettings;

typedef enum LobraSettingKind { LOBRA_INTEGER = 0, LOBRA_NUMBER = 1, LOBRA_BOOLEAN = 2 } LobraSettingKind;

/* How a value text was read. */
typedef enum LobraReading {
  LOBRA_READ = 0,           /* the text parsed and its value is used */
  LOBRA_NO_TEXT = 1,        /* no text: the default is used */
  LOBRA_NOT_AN_INTEGER = 2, /* the default is used */
  LOBRA_NOT_A_NUMBER = 3    /* the default is used */
} LobraReading;

/* One row of the settings table. Its strings are static. */
typedef struct LobraSettingInfo {
  const char* key;  /* as the settings file writes it: Aspect rate */
  const char* name; /* "aspect_rate" */
  LobraSettingKind kind;
  double default_value;
  double low, high, step; /* the range a control should offer */
  const char* description;
  const char* unit; /* "" when none */
  int choice_count; /* names of the values 0 .. choice_count - 1: lobra_setting_choice */
} LobraSettingInfo;

typedef struct LobraFacts {
  int rows, points;
  int closed_profile;
  size_t vertices, triangles;
  double volume;
  double low[3], high[3]; /* bounding box */
  int closed;             /* closed, consistently oriented, finite */
  int flat;               /* the bounding box has no volume */
  double scale;
  /* The exact check of the surface (lobra::MeshCheck): sound is closed,
   * 2-manifold, oriented, every triangle with area and no two meeting away
   * from what they share. The counts are zero when finite is 0. */
  int sound;
  int finite;
  size_t open_edges, crowded_edges, misoriented_edges, pinched_vertices;
  size_t degenerate_triangles, intersecting_pairs, coplanar_pairs;
} LobraFacts;

typedef struct LobraWriteOptions {
  int ascii;         /* STL and PLY as text */
  double scale;      /* multiplies mesh coordinates; 1 keeps them */
  int width, height; /* preview picture in pixels */
} LobraWriteOptions;

typedef struct LobraShape LobraShape;
typedef struct LobraMesh LobraMesh;
typedef struct LobraBytes LobraBytes;

/* The detail of the calling thread's last failure, or "". */
LOBRA_C_API const char* lobra_last_error(void);

/* The settings table: lobra_setting_count() rows, in the module's order. */
LOBRA_C_API int lobra_setting_count(void);
LOBRA_C_API LobraStatus lobra_setting_info(int index, LobraSettingInfo* info);
/* The name ("ring") and label ("Ring with a polygonal bore") of a value. */
LOBRA_C_API LobraStatus lobra_setting_choice(int index, int value, const char** name, const char** label);

/* The module's defaults. */
LOBRA_C_API void lobra_default_settings(LobraSettings* settings);

/* Reads five value texts (texts[k] of lengths[k] bytes, in table order; a
 * NULL text is no value) by the module's rules, with `separator` as the
 * decimal separator of "Depth" (0 for the user's locale's). `readings` may be
 * NULL; otherwise it receives five LobraReading values. A separator that
 * the number's grammar already gives a meaning (a digit, '+', '-', 'e', 'E',
 * ' ') or that is no character (half of a surrogate pair, U+FFFD, beyond
 * one UTF-16 unit) is refused with LOBRA_INVALID_ARGUMENT. */
LOBRA_C_API LobraStatus lobra_parse_settings(const char* const* texts, const size_t* lengths,
                                             uint32_t separator, LobraSettings* settings, int* readings);

/* The settings the module reads from the settings file at `path`. */
LOBRA_C_API LobraStatus lobra_read_settings(const char* path, LobraSettings* settings, int* readings);

/* A shape from the built-in generator. A depth that is not finite, or a
 * crystallized other than 0 or 1, is refused with LOBRA_INVALID_ARGUMENT. */
LOBRA_C_API LobraStatus lobra_generate(const LobraSettings* settings, LobraShape** shape);

/* A shape from a module file run on a settings file (NULL or "" for none).
 * A module that crashes takes the process with it. */
LOBRA_C_API LobraStatus lobra_run_module(const char* module_path, const char* settings_path,
                                         LobraShape** shape);

LOBRA_C_API void lobra_shape_delete(LobraShape* shape);

/* The grid: point j of row i is the three doubles at
 * points + i * row_stride + j * 3. */
LOBRA_C_API LobraStatus lobra_shape_grid(const LobraShape* shape, const double** points, int* rows,
                                         int* points_per_row, ptrdiff_t* row_stride, int* closed_profile);

/* The welded mesh in `precision`, every coordinate times `scale`, as a
 * handle of its own: its arrays stay valid until lobra_mesh_delete, also
 * after the shape is deleted (the shape keeps only the last few meshes it
 * made). A scale that lobra_write refuses is refused here with the same
 * status and words. */
LOBRA_C_API LobraStatus lobra_shape_mesh(const LobraShape* shape, LobraPrecision precision, double scale,
                                         LobraMesh** mesh);
/* Three doubles a vertex; `vertex_count` (may be NULL) receives how many. */
LOBRA_C_API const double* lobra_mesh_vertices(const LobraMesh* mesh, size_t* vertex_count);
/* Three indices a triangle; `triangle_count` (may be NULL) receives how many. */
LOBRA_C_API const uint32_t* lobra_mesh_triangles(const LobraMesh* mesh, size_t* triangle_count);
LOBRA_C_API void lobra_mesh_delete(LobraMesh* mesh);

LOBRA_C_API LobraStatus lobra_shape_facts(const LobraShape* shape, LobraPrecision precision, double scale,
                                          LobraFacts* facts);

/* What to tell the user about that mesh: plain sentences in UTF-8, one a
 * line, each ending in a newline; no bytes for a sound mesh (lobra::
 * MeshWarnings). Delete `text` with lobra_bytes_delete. */
LOBRA_C_API LobraStatus lobra_shape_warnings(const LobraShape* shape, LobraPrecision precision, double scale,
                                             LobraBytes** text);

/* The shape as a file of the format with this extension ("stl", "3mf", ...).
 * `options` may be NULL for binary, unscaled and 800 x 600. */
LOBRA_C_API LobraStatus lobra_write(const LobraShape* shape, const char* extension,
                                    const LobraWriteOptions* options, LobraBytes** bytes);

LOBRA_C_API const uint8_t* lobra_bytes_data(const LobraBytes* bytes);
LOBRA_C_API size_t lobra_bytes_size(const LobraBytes* bytes);
LOBRA_C_API void lobra_bytes_delete(LobraBytes* bytes);

#ifdef __cplusplus
}
#endif

#endif /* LOBRA_LOBRA_C_H */
