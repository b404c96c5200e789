// The SAX layer over expat: any bytes parse or fail with a DiduzIOError; the events of a parse
// nest properly (every end closes the element last opened, nothing stays open after a
// successful parse) and text arrives only when asked for and only inside an element.
// Option bits: 0 strip prefixes, 1 a handler that throws a foreign error at the fourth element,
// 2 the ready-made ClosureSAX collecting the text of "t" and "v" elements.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "FuzzSupport.hpp"

namespace {

class CheckingHandler : public DiduzIO::SAXHandler {
  public:
    explicit CheckingHandler(bool throwAtFourth) : throwAtFourth_(throwAtFourth) {}

    void start(std::string_view name, const DiduzIO::XMLAttributes&) override {
        if (throwAtFourth_ && ++starts_ == 4) throw std::runtime_error("handler failure");
        open_.emplace_back(name);
    }
    void end(std::string_view name) override {
        if (open_.empty() || open_.back() != name)
            ZelkFuzz::brokenInvariant("an end event without its start");
        open_.pop_back();
    }
    void text(std::string_view) override {
        if (open_.empty()) ZelkFuzz::brokenInvariant("text outside every element");
        if (!wantsText()) ZelkFuzz::brokenInvariant("text delivered without being asked for");
    }
    // Asks for text only inside odd nesting depths, so that both answers are exercised.
    bool wantsText() const override { return open_.size() % 2 == 1; }

    bool balanced() const { return open_.empty(); }

  private:
    bool throwAtFourth_;
    int starts_ = 0;
    std::vector<std::string> open_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    try {
        if (in.bit(2)) {
            DiduzIO::ClosureSAX handler;
            handler.textElements = {"t", "v"};
            DiduzIO::SAX::parse(in.rest, "fuzz.xml", in.bit(0), handler);
        } else {
            CheckingHandler handler(in.bit(1));
            DiduzIO::SAX::parse(in.rest, "fuzz.xml", in.bit(0), handler);
            if (!handler.balanced())
                ZelkFuzz::brokenInvariant("an element left open after a successful parse");
        }
    } catch (const DiduzIO::DiduzIOError&) {
    }
    return 0;
}
