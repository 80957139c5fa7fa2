#include "feed/internal.hpp"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <sstream>
#include <vector>

namespace ks::feed::yaml {
namespace {

// Notes where each document starts and ignores everything else.
class DocumentStarts : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark& mark) override { marks.push_back(mark); }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

  std::vector<YAML::Mark> marks;
};

bool same_place(const YAML::Mark& a, const YAML::Mark& b) {
  return a.pos == b.pos;
}

// Counts documents without building them. A document that starts where the one before it
// started means the library made no progress and would go on making empty documents
// forever; every other document consumes text, so the count ends.
Status check_document_count(const std::string& text) {
  std::istringstream input(text);
  YAML::Parser parser(input);
  DocumentStarts starts;
  while (parser.HandleNextDocument(starts)) {
    const auto& marks = starts.marks;
    if (marks.size() >= 2 && same_place(marks[marks.size() - 1], marks[marks.size() - 2])) {
      const auto pos = static_cast<std::size_t>(marks.back().pos);
      const char found = pos < text.size() ? text[pos] : '?';
      return fail(with_place(fmt::format("unexpected `{}` outside a flow collection", found),
                             marks.back()));
    }
  }
  if (starts.marks.empty()) return fail("EOF while parsing a value");
  if (starts.marks.size() > 1) {
    return fail("deserializing from YAML containing more than one document is not supported");
  }
  return {};
}

}  // namespace

std::string with_place(std::string_view message, const YAML::Mark& mark) {
  if (mark.is_null()) return std::string(message);
  return fmt::format("{} at line {} column {}", message, mark.line + 1, mark.column + 1);
}

Result<YAML::Node> load_single_document(std::string_view text) {
  const std::string owned(text);
  try {
    if (auto status = check_document_count(owned); !status) return fail(status.error());
    return YAML::Load(owned);
  } catch (const YAML::Exception& error) {
    return fail(with_place(error.msg, error.mark));
  }
}

}  // namespace ks::feed::yaml
