// Feeds bytes to the strict JSON reader as one whole document of a record
// that holds every value kind it reads (integers, floats, texts, lists, maps,
// fixed arrays, nested and recursive records, in both record forms): a
// document either reads or fails with a message whose line and column lie
// within the text.
#include "platform/json/json_reader.h"
#include "tests/fuzz/fuzz_check.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using tervanix::fuzz::fuzz_check;

namespace tervanix::json_reader_fuzz {

struct Leaf {
    std::string name;
    std::array<float, 3> at {};
    float yaw = 0;
};
TERVANIX_RECORD(Leaf, field("name", &Leaf::name), field("at", &Leaf::at), defaulted("yaw", &Leaf::yaw));

struct Tree {
    std::vector<Tree> children;
    uint32_t count = 0;
};
TERVANIX_RECORD(Tree, field("children", &Tree::children), defaulted("count", &Tree::count));

struct Document {
    uint32_t version = 0;
    std::vector<Leaf> leaves;
    std::map<std::string, Leaf> named;
    std::map<std::string, std::vector<uint32_t>> lists;
    Tree tree;
    std::string note;
};
TERVANIX_RECORD(Document, field("version", &Document::version), field("leaves", &Document::leaves),
    defaulted("named", &Document::named), defaulted("lists", &Document::lists), defaulted("tree", &Document::tree),
    defaulted("note", &Document::note));

} // namespace tervanix::json_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::json_reader_fuzz;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    auto const document = json::read_text<Document>(text);
    if (!document) {
        const json::ReadError& error = document.error();
        fuzz_check(!error.message.empty());
        fuzz_check(error.line >= 1 && error.line <= size + 1);
        fuzz_check(error.column <= size);
        fuzz_check(!error.to_string().empty());
    }
    return 0;
}
