// DatabaseMaintenanceResult: the reply of the maintenance and sample-data commands. `success` is
// true in every reply; a failure is an error text, never a result.
#pragma once

#include <string>

#include "json/writer.h"

namespace tolvo {

struct DatabaseMaintenanceResult {
  bool success = true;
  std::string message;  // the notice the page shows
  std::string path;     // the file or folder concerned, or ""
};

inline void write_json(json::JsonWriter& w, const DatabaseMaintenanceResult& r) {
  w.begin_object();
  w.key("success").value(r.success);
  w.key("message").value(r.message);
  w.key("path").value(r.path);
  w.end_object();
}

}  // namespace tolvo
