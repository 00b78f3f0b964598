// Reads a 3MF package with lib3mf and checks it against a binary STL of the
// same shape: unit millimetre, one mesh object, and the same triangles in the
// same order, with the same float coordinates bit for bit.
// Usage: lobra_read_3mf FILE.3mf FILE.stl; exit status 0 when they agree.
#include <Model/COM/NMR_DLLInterfaces.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace NMR;

// A checking tool that ends at once: what lib3mf holds is the system's to free.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.3mf FILE.stl\n", argv[0]);
    return 2;
  }
  PLib3MFModel* model = nullptr;
  PLib3MFModelReader* reader = nullptr;
  if (lib3mf_createmodel(&model) != LIB3MF_OK ||
      lib3mf_model_queryreader(model, "3mf", &reader) != LIB3MF_OK ||
      lib3mf_reader_readfromfileutf8(reader, argv[1]) != LIB3MF_OK) {
    std::printf("%s: lib3mf cannot read it\n", argv[1]);
    return 1;
  }
  DWORD unit = 0;
  lib3mf_model_getunit(model, &unit);
  if (unit != MODELUNIT_MILLIMETER) {
    std::printf("%s: unit %u, not millimetre\n", argv[1], unsigned(unit));
    return 1;
  }
  PLib3MFModelResourceIterator* objects = nullptr;
  lib3mf_model_getmeshobjects(model, &objects);
  BOOL more = false;
  std::vector<PLib3MFModelMeshObject*> meshes;
  while (lib3mf_resourceiterator_movenext(objects, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* resource = nullptr;
    lib3mf_resourceiterator_getcurrent(objects, &resource);
    meshes.push_back(resource);
  }
  if (meshes.size() != 1) {
    std::printf("%s: %zu mesh objects, not one\n", argv[1], meshes.size());
    return 1;
  }
  DWORD vertex_count = 0, triangle_count = 0;
  lib3mf_meshobject_getvertexcount(meshes[0], &vertex_count);
  lib3mf_meshobject_gettrianglecount(meshes[0], &triangle_count);
  std::vector<MODELMESHVERTEX> vertices(vertex_count);
  std::vector<MODELMESHTRIANGLE> triangles(triangle_count);
  DWORD got = 0;
  lib3mf_meshobject_getvertices(meshes[0], vertices.data(), vertex_count, &got);
  lib3mf_meshobject_gettriangleindices(meshes[0], triangles.data(), triangle_count, &got);

  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string stl = s.str();
  std::uint32_t stl_count = 0;
  if (stl.size() >= 84) std::memcpy(&stl_count, stl.data() + 80, 4);
  if (stl.size() != 84 + 50 * std::size_t(stl_count) || stl_count != triangle_count) {
    std::printf("%s: %u triangles, the STL has %u\n", argv[1], unsigned(triangle_count), unsigned(stl_count));
    return 1;
  }
  for (DWORD t = 0; t < triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      float stl_point[3];
      std::memcpy(stl_point, stl.data() + 84 + 50 * std::size_t(t) + 12 + 12 * k, 12);
      const FLOAT* p = vertices[triangles[t].m_nIndices[k]].m_fPosition;
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::memcmp(&p[c], &stl_point[c], sizeof(float)) == 0;
      if (!same) {
        std::printf("%s: triangle %u corner %d differs from the STL's\n", argv[1], unsigned(t), k);
        return 1;
      }
    }
  std::printf("%s: millimetres, %u vertices, %u triangles, the same as the STL's\n", argv[1],
              unsigned(vertex_count), unsigned(triangle_count));
  return 0;
}
