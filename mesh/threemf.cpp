// 3MF packages. Where lib3mf is available (Linux) it builds the package; the
// Windows cross-build has no lib3mf for its toolchain, so there the same core
// package (content types, relationships, one model part) is zipped with zlib.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/grid_io.h"
#include "mesh/mesh_io.h"

#if LOBRA_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#include <dlfcn.h>

#include <type_traits>
#else
#include <zlib.h>
#endif

namespace lobra::mesh {

#if LOBRA_HAVE_LIB3MF

namespace {

// lib3mf and what it pulls in (libzip, libcrypto, ...) take milliseconds to
// load and relocate, so they are loaded when a 3MF is written, not at start.
#define LOBRA_LIB3MF_FUNCTIONS(X)                                                                      \
  X(lib3mf_createmodel)                                                                                \
  X(lib3mf_release) X(lib3mf_model_setunit) X(lib3mf_model_addmeshobject) X(lib3mf_object_setnameutf8) \
      X(lib3mf_meshobject_setgeometry) X(lib3mf_model_addbuilditem) X(lib3mf_object_setuuidutf8)       \
          X(lib3mf_builditem_setuuidutf8) X(lib3mf_model_setbuilduuidutf8) X(lib3mf_model_querywriter) \
              X(lib3mf_writer_getstreamsize) X(lib3mf_writer_writetobuffer)

struct Lib3mf {
#define LOBRA_LIB3MF_FIELD(name) decltype(&NMR::name) name = nullptr;
  LOBRA_LIB3MF_FUNCTIONS(LOBRA_LIB3MF_FIELD)
#undef LOBRA_LIB3MF_FIELD
};

const Lib3mf& lib3mf() {
  static const Lib3mf loaded = [] {
    void* handle = dlopen("lib3MF.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("lib3MF.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      throw std::runtime_error("cannot write 3MF: lib3mf is not installed (" + std::string(dlerror()) + ")");
    Lib3mf l;
    bool complete = true;
    auto resolve = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      complete = complete && function != nullptr;
    };
#define LOBRA_LIB3MF_RESOLVE(name) resolve(l.name, #name);
    LOBRA_LIB3MF_FUNCTIONS(LOBRA_LIB3MF_RESOLVE)
#undef LOBRA_LIB3MF_RESOLVE
    if (!complete)
      throw std::runtime_error("cannot write 3MF: the installed lib3mf lacks a function lobra needs");
    return l;
  }();
  return loaded;
}

void check(LIB3MFRESULT result, const char* what) {
  if (result != LIB3MF_OK) throw std::runtime_error(std::string("cannot make the 3MF package: ") + what);
}

/* Releases a lib3mf object when it goes out of scope. */
template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) lib3mf().lib3mf_release(object);
  }
};

}  // namespace

void Write3mf(std::ostream& out, const Mesh& mesh) {
  using namespace NMR;
  const Lib3mf& l = lib3mf();
  std::vector<MODELMESHVERTEX> vertices(mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
    for (int k = 0; k < 3; ++k) vertices[v].m_fPosition[k] = static_cast<FLOAT>(mesh.vertices[v][k]);
  std::vector<MODELMESHTRIANGLE> triangles(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) triangles[t].m_nIndices[k] = mesh.triangles[t][k];

  Released<PLib3MFModel> model;
  Released<PLib3MFModelMeshObject> object;
  Released<PLib3MFModelBuildItem> item;
  Released<PLib3MFModelWriter> writer;
  check(l.lib3mf_createmodel(&model.object), "no model");
  check(l.lib3mf_model_setunit(model.object, MODELUNIT_MILLIMETER), "unit");
  check(l.lib3mf_model_addmeshobject(model.object, &object.object), "object");
  check(l.lib3mf_object_setnameutf8(object.object, "lobra"), "name");
  check(l.lib3mf_meshobject_setgeometry(object.object, vertices.data(), DWORD(vertices.size()),
                                        triangles.data(), DWORD(triangles.size())),
        "geometry");
  check(l.lib3mf_model_addbuilditem(model.object, object.object, nullptr, &item.object), "build");
  // Fixed identifiers, so that the same shape gives the same bytes (lib3mf
  // would draw random ones).
  check(l.lib3mf_object_setuuidutf8(object.object, "6c6f6272-6100-4000-8000-000000000001"), "object id");
  check(l.lib3mf_builditem_setuuidutf8(item.object, "6c6f6272-6100-4000-8000-000000000002"), "item id");
  check(l.lib3mf_model_setbuilduuidutf8(model.object, "6c6f6272-6100-4000-8000-000000000003"), "build id");
  check(l.lib3mf_model_querywriter(model.object, "3mf", &writer.object), "writer");
  ULONG64 size = 0;
  check(l.lib3mf_writer_getstreamsize(writer.object, &size), "size");
  std::vector<BYTE> bytes(size);
  check(l.lib3mf_writer_writetobuffer(writer.object, bytes.data(), size), "bytes");
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#else

namespace {

void put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned long v) {
  put16(s, unsigned(v & 0xFFFF));
  put16(s, unsigned((v >> 16) & 0xFFFF));
}

/* Raw deflate of `data`, as ZIP stores it. */
std::string deflateRaw(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot make the 3MF package: zlib");
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("cannot make the 3MF package: zlib");
  return out;
}

}  // namespace

void Write3mf(std::ostream& out, const Mesh& mesh) {
  std::string model =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
      " <resources>\n  <object id=\"1\" name=\"lobra\" type=\"model\">\n   <mesh>\n    <vertices>\n";
  for (const auto& p : mesh.vertices)
    model += "     <vertex x=\"" + FormatFloat(p[0]) + "\" y=\"" + FormatFloat(p[1]) + "\" z=\"" +
             FormatFloat(p[2]) + "\"/>\n";
  model += "    </vertices>\n    <triangles>\n";
  for (const auto& t : mesh.triangles)
    model += "     <triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) + "\" v3=\"" +
             std::to_string(t[2]) + "\"/>\n";
  model +=
      "    </triangles>\n   </mesh>\n  </object>\n </resources>\n <build>\n  <item objectid=\"1\"/>\n"
      " </build>\n</model>\n";
  const std::pair<std::string, std::string> parts[] = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
       "</Types>\n"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
       "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n"},
      {"3D/3dmodel.model", model},
  };

  // A plain ZIP archive: local entries, then the central directory.
  std::string archive, directory;
  for (const auto& [name, text] : parts) {
    const std::string packed = deflateRaw(text);
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
    const unsigned long offset = archive.size();
    std::string common;
    put16(common, 20);    // version needed
    put16(common, 0);     // flags
    put16(common, 8);     // deflate
    put16(common, 0);     // time
    put16(common, 0x21);  // date: 1980-01-01, fixed so the bytes repeat
    put32(common, crc);
    put32(common, packed.size());
    put32(common, text.size());
    put16(common, unsigned(name.size()));
    put16(common, 0);  // extra length
    archive += std::string("PK\x03\x04", 4) + common + name + packed;
    directory += std::string("PK\x01\x02", 4);
    put16(directory, 20);  // made by
    directory += common;
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  std::string end("PK\x05\x06", 4);
  put16(end, 0);
  put16(end, 0);
  put16(end, 3);
  put16(end, 3);
  put32(end, directory.size());
  put32(end, archive.size());
  put16(end, 0);
  out << archive << directory << end;
}

#endif

}  // namespace lobra::mesh
