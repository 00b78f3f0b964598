// 3MF packages: the core package (content types, relationships, one model
// part in millimetres with one object and one build item), the same bytes on
// every build.
#include <string>

#include "formats/mesh_files.h"
#include "formats/number_text.h"
#include "formats/zip.h"

namespace lobra::formats {

// Builds the model XML in memory, then packs it with the two fixed parts that let a reader find
// it. Numbers are the only variable text, so nothing needs XML escaping. ZipArchive finishes
// before the insertion begins, so if it throws, the stream has received nothing.
void Write3mf(std::ostream& out, const mesh::Mesh& mesh) {
  std::string model =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
      " <resources>\n  <object id=\"1\" name=\"lobra\" type=\"model\">\n   <mesh>\n    <vertices>\n";
  for (const auto& p : mesh.vertices)
    model += "     <vertex x=\"" + FormatFloat(p[0]) + "\" y=\"" + FormatFloat(p[1]) + "\" z=\"" +
             FormatFloat(p[2]) + "\"/>\n";
  model += "    </vertices>\n    <triangles>\n";
  // Indices count from 0 in the order the vertices were written above, so that loop must keep the
  // mesh's order.
  for (const auto& t : mesh.triangles)
    model += "     <triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) + "\" v3=\"" +
             std::to_string(t[2]) + "\"/>\n";
  // The item's objectid must equal the id given to the object above, 1.
  model +=
      "    </triangles>\n   </mesh>\n  </object>\n </resources>\n <build>\n  <item objectid=\"1\"/>\n"
      " </build>\n</model>\n";
  // A reader follows the relationship's Target to the model, so that path must match the third
  // entry's name; the content types cover the extensions rels and model.
  const ZipEntry parts[] = {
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
  out << ZipArchive(parts);
}

}  // namespace lobra::formats
