/*
 * Builds an OLE compound file at a path through libgsf. A stdio output is wrapped in an MS-OLE
 * outfile, one child stream is written and closed for each (name, bytes) pair in the order given,
 * and then the outfile is closed.
 */
#include "support/compound_file_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <stdexcept>

namespace tolvo::testing {

void write_compound_file(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, std::string>>& streams) {
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  if (out == nullptr) throw std::runtime_error("cannot create " + path.string());
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  g_object_unref(out);
  for (const auto& [name, bytes] : streams) {
    // FALSE makes each child a stream rather than a storage, so every pair sits directly at the
    // root.
    GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
    gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
}

}  // namespace tolvo::testing
