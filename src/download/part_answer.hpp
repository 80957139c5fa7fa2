#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "net/http_client.hpp"

namespace ks::download {

// What one attempt of a part asked for.
struct PartRequest {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // inclusive; 0 was sent as an open range
  bool reaches_file_end = false;
  std::uint64_t file_size = 0;  // from the size request; 0 when the server did not state it

  bool size_known() const { return file_size != 0; }
  // The last byte the request can be answered with: the planned end once the size is known.
  std::uint64_t last_asked() const;
};

// How much of an answer's body may be written, and what its clean end means.
struct AcceptedAnswer {
  std::uint64_t last_byte = 0;  // no body byte beyond this index may be written
  bool whole_file = false;      // a 200: the body is the file, however long it turns out
  bool finishes_part = false;   // delivering through last_byte completes the part
};

// Accepts a partial answer only for exactly the offset asked and no byte past the end
// asked, and a whole-file answer only when the part asked for the whole file; anything
// else would put foreign bytes into the file. Once the size is known, an answer that
// states another size (the total of Content-Range, the Content-Length of a whole file) is
// refused too, and only the planned end finishes a part. The error explains the refusal.
Result<AcceptedAnswer> judge_part_answer(const net::ResponseHead& head, const PartRequest& request);

}  // namespace ks::download
