// Tests of the picture of a line balance, read as a document: it is well-
// formed XML (checked by a small parser of its own, and by xmllint when it
// is there), every task is one segment in the bar of its station, the
// segments of a bar stand on the base line, stack without gaps and add up
// to the station's load, measured against the cycle line at c; the idle box
// fills the rest up to c. Then the header's figures, escaping, the wrapping
// and thinning of a line of more than 1000 stations, the refusals, and the
// pictures that karven --svg and karven-check --svg write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/lineSvg.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

// ---- a small XML reader that insists on well-formedness

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    // The tree owns its elements by value, so pointers to them, as the search functions below
    // return them, hold only while the root lives and its children stay unchanged.
    std::vector<Element> children;
    std::string text;  // the character data directly inside, references resolved

    // A missing attribute reads as an empty string, the same as one written with an empty value.
    std::string attribute(const std::string& key) const {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::string() : found->second;
    }
    // On a missing or non-numeric attribute std::stod throws, which ends the running test as
    // failed instead of measuring with a made-up 0.
    double number(const std::string& key) const { return std::stod(attribute(key)); }
    // Both the list and the wanted name are padded with spaces so that whole words match: "s" is
    // found in "s bold" but not in "station".
    bool hasClass(const std::string& wanted) const {
        const std::string classes = " " + attribute("class") + " ";
        return classes.find(" " + wanted + " ") != std::string::npos;
    }
};

// Appends the 1 to 4 bytes of one code point. U+00B7, for example, takes the second branch: 0xc0 |
// 2 = 0xc2, then 0x80 | 0x37 = 0xb7. The caller has passed the code through xmlChar, so surrogates
// and values above 0x10ffff do not arrive here.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// The characters XML 1.0 admits: of the control characters below 0x20 just tab, line feed and
// carriage return, and neither surrogates nor U+FFFE and U+FFFF. 0x7f does pass.
bool xmlChar(uint32_t code) {
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
           (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

// A recursive descent parser over one text with a single cursor, at_. The parsing functions either
// return true with the cursor behind what they read, or return false through fail(), and callers
// pass that false straight up. A document type, a CDATA section or a later processing instruction
// is refused, because element() expects a name right after '<'. Use a fresh reader for each text,
// as nothing resets the cursor or the error.
class XmlReader {
public:
    explicit XmlReader(const std::string& text) : text_(text) {}

    // An optional XML declaration, then one root element; comments and
    // white space around it.
    bool document(Element& root) {
        // The whole text is checked for encoding first, so the parsing after it can go byte by
        // byte and look just for ASCII delimiters. On success this leaves the cursor at 0.
        if (!characters()) return false;
        // The declaration counts only at the very first byte, and its content is skipped without
        // being read.
        if (starts("<?xml")) {
            const size_t end = text_.find("?>");
            if (end == std::string::npos) return fail("unterminated XML declaration");
            at_ = end + 2;
        }
        if (!misc() || !element(root) || !misc()) return false;
        // Comments and white space are already consumed here, so any byte left over is a second
        // root or stray text. fail() returns false, which makes it usable as the right side of ||.
        return at_ == text_.size() || fail("content after the root element");
    }

    // Empty as long as nothing failed; afterwards the message of the first failure.
    std::string error;

private:
    // The first message wins: it comes from the innermost function and gives the cursor where the
    // trouble was met, and a later call on the way out must not overwrite it.
    bool fail(const std::string& what) {
        if (error.empty()) error = what + " at byte " + std::to_string(at_);
        return false;
    }
    // compare() clips the range at the end of the text, so a prefix cut off there just does not
    // match.
    bool starts(const char* prefix) const { return text_.compare(at_, std::char_traits<char>::length(prefix), prefix) == 0; }
    // Moves on only on a match; after false the cursor is unchanged and the caller can try another
    // character.
    bool take(char ch) {
        if (at_ < text_.size() && text_[at_] == ch) {
            ++at_;
            return true;
        }
        return false;
    }
    // Skips white space and tells whether there was any, which element() needs to insist on a gap
    // before an attribute.
    bool space() {
        const size_t before = at_;
        while (at_ < text_.size() && std::string(" \t\r\n").find(text_[at_]) != std::string::npos) ++at_;
        return at_ > before;
    }
    // Called with the cursor on "<!--". The search starts behind these four characters, since
    // otherwise the "-->" within "<!-->" would close the comment with its own opening dashes.
    bool comment() {
        const size_t end = text_.find("-->", at_ + 4);
        if (end == std::string::npos) return fail("unterminated comment");
        at_ = end + 3;
        return true;
    }
    // Stops without an error at the first thing that is neither white space nor a comment; the
    // caller decides whether that may stand there.
    bool misc() {
        for (;;) {
            space();
            if (!starts("<!--")) return true;
            if (!comment()) return false;
        }
    }

    // The document is UTF-8 and holds only characters XML allows.
    bool characters() {
        // Decodes one character per round with an index of its own; at_ is set only on failure, so
        // that the message names the offending byte.
        for (size_t k = 0; k < text_.size();) {
            const unsigned char lead = static_cast<unsigned char>(text_[k]);
            // The length of the sequence by its first byte. Length 0 marks bytes that cannot begin
            // one: continuation bytes from 0x80, 0xc0 and 0xc1, which would only encode ASCII in
            // two bytes, and everything from 0xf5 on.
            size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                                                                         : lead >= 0xf0 && lead < 0xf5 ? 4
                                                                                                       : 0;
            // The second condition catches a sequence cut off by the end of the text, before the
            // loop below would read past it.
            if (length == 0 || k + length > text_.size()) return at_ = k, fail("not UTF-8");
            // The mask keeps the payload bits of the first byte: 0x1f for two bytes, 0x0f for
            // three, 0x07 for four.
            uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
            for (size_t i = 1; i < length; ++i) {
                const unsigned char next = static_cast<unsigned char>(text_[k + i]);
                if ((next & 0xc0) != 0x80) return at_ = k, fail("not UTF-8");
                code = (code << 6) | (next & 0x3f);
            }
            // Indexed by length: the smallest code that needs so many bytes. A longer spelling of
            // a smaller code is refused; e0 80 80, for instance, decodes to 0, below 0x800.
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length] || !xmlChar(code)) return at_ = k, fail("a character XML does not allow");
            k += length;
        }
        return true;
    }

    // Accepts ASCII names only, a part of what XML allows. Digits, '-' and '.' may follow but not
    // lead, so "data-task" is a name and "1a" is not.
    bool name(std::string& out) {
        const size_t begin = at_;
        const auto nameChar = [](char ch, bool first) {
            return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || ch == ':' ||
                   (!first && (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.'));
        };
        while (at_ < text_.size() && nameChar(text_[at_], at_ == begin)) ++at_;
        if (at_ == begin) return fail("expected a name");
        out = text_.substr(begin, at_ - begin);
        return true;
    }

    // Character data with its references resolved; '<' is refused in an
    // attribute value, and '&' must start a reference XML knows.
    bool decode(const std::string& raw, std::string& out, bool inAttribute) {
        // The result is appended to out, not assigned: an element's text that is interrupted by
        // children or comments is collected over several calls.
        for (size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '<' && inAttribute) return fail("'<' in an attribute value");
            if (raw[k] != '&') {
                out += raw[k];
                continue;
            }
            const size_t end = raw.find(';', k);
            if (end == std::string::npos) return fail("'&' without a reference");
            // The part between '&' and ';', so "&#xb7;" gives "#xb7".
            const std::string entity = raw.substr(k + 1, end - k - 1);
            static const std::map<std::string, std::string> named = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
            if (named.count(entity)) {
                out += named.at(entity);
            } else if (entity.size() > 1 && entity[0] == '#') {
                // Only a small x introduces a hexadecimal reference; with "#X41" the X fails the
                // test for decimal digits below.
                const bool hex = entity[1] == 'x';
                const std::string digitsText = entity.substr(hex ? 2 : 1);
                // std::stoul by itself would also take a sign, leading spaces or trailing letters,
                // so the digits are checked before it runs.
                if (digitsText.empty() || digitsText.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                              std::string::npos) {
                    return fail("malformed character reference &" + entity + ";");
                }
                const unsigned long code = std::stoul(digitsText, nullptr, hex ? 16 : 10);
                // Writing a forbidden character as a reference does not make it legal: "&#1;" is
                // refused just like the raw byte.
                if (!xmlChar(static_cast<uint32_t>(code))) return fail("reference to a character XML does not allow");
                appendUtf8(out, static_cast<uint32_t>(code));
            } else {
                return fail("unknown entity &" + entity + ";");
            }
            // Leaves k on the ';', and the loop's own step then goes past it.
            k = end;
        }
        return true;
    }

    // Expects the cursor on '<' and leaves it behind the element's last '>'. First the start tag
    // with its attributes, then the content, where a nested element is read by a recursive call.
    bool element(Element& e) {
        if (!take('<')) return fail("expected an element");
        if (!name(e.name)) return false;
        for (;;) {
            // The gap is optional before '/' and '>', but required before an attribute, so both
            // ends are tried before its absence counts as an error: <a b="1"c="2"> is refused.
            const bool spaced = space();
            // An empty element such as <rect/> ends here, with no content and no end tag to look
            // for.
            if (take('/')) return take('>') || fail("expected '>' after '/'");
            if (take('>')) break;
            if (!spaced) return fail("expected a space before an attribute");
            std::string key, value;
            if (!name(key)) return false;
            space();
            if (!take('=')) return fail("expected '=' after " + key);
            space();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return fail("unquoted " + key);
            // The value runs to the same kind of quote that opened it, so the other kind may stand
            // inside unescaped.
            const char quote = text_[at_++];
            const size_t end = text_.find(quote, at_);
            if (end == std::string::npos) return fail("unterminated value of " + key);
            if (!decode(text_.substr(at_, end - at_), value, true)) return false;
            at_ = end + 1;
            // emplace() leaves an existing key alone and reports false, which is how a repeated
            // attribute shows.
            if (!e.attributes.emplace(key, value).second) return fail("attribute " + key + " twice");
        }
        for (;;) {
            // Must come before the tests below, as text_[at_] is read there.
            if (at_ >= text_.size()) return fail("element " + e.name + " is not closed");
            // End tag, comment and child all begin with '<', so the two longer prefixes are tried
            // before a bare '<' is taken for a child.
            if (starts("</")) {
                at_ += 2;
                std::string closing;
                if (!name(closing)) return false;
                space();
                if (!take('>')) return fail("expected '>' after </" + closing);
                // Elements must close in the reverse order of their opening; since each call
                // handles its own end tag, comparing the two names is enough.
                return closing == e.name || fail("</" + closing + "> closes <" + e.name + ">");
            }
            if (starts("<!--")) {
                if (!comment()) return false;
                continue;
            }
            if (text_[at_] == '<') {
                Element child;
                if (!element(child)) return false;
                e.children.push_back(std::move(child));
                continue;
            }
            const size_t end = text_.find('<', at_);
            if (end == std::string::npos) return fail("element " + e.name + " is not closed");
            const std::string raw = text_.substr(at_, end - at_);
            // XML forbids this sequence in plain character data, so a text containing it has to be
            // written with its '>' escaped. It is looked for in the raw text, before references
            // are resolved.
            if (raw.find("]]>") != std::string::npos) return fail("']]>' in character data");
            if (!decode(raw, e.text, false)) return false;
            at_ = end;
        }
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string& text_;
    size_t at_ = 0;
};

// After a parse error the test is marked failed but goes on with the part of the tree read so far,
// so further failures may follow from the first one.
Element parsed(const std::string& svg) {
    Element root;
    XmlReader reader(svg);
    EXPECT_TRUE(reader.document(root)) << reader.error;
    return root;
}

// Looks at direct children only and keeps document order. The pointers lead into parent, so do not
// call this on a temporary and keep the result.
std::vector<const Element*> childrenOfClass(const Element& parent, const std::string& wanted) {
    std::vector<const Element*> found;
    for (const Element& child : parent.children) {
        if (child.hasClass(wanted)) found.push_back(&child);
    }
    return found;
}

// Visits the tree in document order and descends into matching elements too; the element it is
// first called on is not tested itself.
void collectOfClass(const Element& parent, const std::string& wanted, std::vector<const Element*>& found) {
    for (const Element& child : parent.children) {
        if (child.hasClass(wanted)) found.push_back(&child);
        collectOfClass(child, wanted, found);
    }
}

std::vector<const Element*> allOfClass(const Element& root, const std::string& wanted) {
    std::vector<const Element*> found;
    collectOfClass(root, wanted, found);
    return found;
}

// ---- the picture as a drawing of the balance

// Positions are written with two decimals.
constexpr double rounding = 0.0051;

// Every station and task once, in its place; the bars measured against the
// cycle line of their row.
void expectBars(const Element& root, const LineBalance& balance) {
    // The checks below use ASSERT in places, which needs a function returning void and leaves it
    // at once.
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");

    const size_t n = balance.times.size();
    const int64_t m = balance.stations;
    // Stations count from 1, so entry 0 stays unused here and in the two counters below.
    std::vector<int64_t> load(static_cast<size_t>(m) + 1, 0);
    for (size_t j = 0; j < n; ++j) load[static_cast<size_t>(balance.stationOfTask[j])] += balance.times[j];
    std::vector<int> drawnTask(n + 1, 0), drawnStation(static_cast<size_t>(m) + 1, 0);

    for (const Element* row : childrenOfClass(root, "row")) {
        const std::vector<const Element*> cycles = childrenOfClass(*row, "cycle");
        const std::vector<const Element*> bases = childrenOfClass(*row, "base");
        // Without exactly one of each there is no scale for the row. Its stations are then
        // skipped, and the final counts report them as missing as well.
        if (cycles.size() != 1 || bases.size() != 1) {
            ADD_FAILURE() << "a row needs one cycle line and one base line";
            continue;
        }
        // In SVG y grows downwards, so the base line has the larger y and base - cycleY is the
        // height of a full station.
        const double cycleY = cycles[0]->number("y1"), base = bases[0]->number("y1");
        EXPECT_EQ(cycles[0]->number("y2"), cycleY);
        EXPECT_EQ(bases[0]->number("y2"), base);
        EXPECT_GE(base - cycleY, 50) << "the bars are too low to read";
        const double scale = (base - cycleY) / static_cast<double>(balance.cycleTime);

        for (const Element* station : childrenOfClass(*row, "station")) {
            const int64_t s = std::stoll(station->attribute("data-station"));
            // Keeps the counters from being indexed out of range by a wrong number in the picture.
            if (s < 1 || s > m) {
                ADD_FAILURE() << "station " << s << " outside 1.." << m;
                continue;
            }
            ++drawnStation[static_cast<size_t>(s)];
            // Bottom up, in increasing task order, each on the one below.
            double bottom = base, height = 0;
            int64_t previous = 0;
            std::string x, width;
            for (const Element* segment : childrenOfClass(*station, "task")) {
                EXPECT_EQ(segment->name, "rect");
                const int64_t task = std::stoll(segment->attribute("data-task"));
                // ASSERT and not EXPECT, because the number is used as an index right after.
                ASSERT_TRUE(task >= 1 && task <= static_cast<int64_t>(n)) << task;
                ++drawnTask[static_cast<size_t>(task)];
                EXPECT_EQ(balance.stationOfTask[static_cast<size_t>(task - 1)], s) << "task " << task;
                // Strictly increasing, so a task drawn twice within a bar fails here too.
                EXPECT_GT(task, previous) << "station " << s;
                previous = task;
                const double y = segment->number("y"), h = segment->number("height");
                EXPECT_GE(h, 0);
                // y is the upper edge, hence y + h the lower one; it must meet the upper edge of
                // the segment before, or the base line for the first.
                EXPECT_NEAR(y + h, bottom, rounding) << "task " << task << " does not stand on the one below";
                EXPECT_NEAR(h, static_cast<double>(balance.times[static_cast<size_t>(task - 1)]) * scale, 2 * rounding)
                    << "task " << task;
                bottom = y;
                height += h;
                // The first segment sets the bar's place and width. Both are compared as text, so
                // the others have to repeat them character for character.
                if (x.empty()) x = segment->attribute("x"), width = segment->attribute("width");
                EXPECT_EQ(segment->attribute("x"), x) << "station " << s << " is not one bar";
                EXPECT_EQ(segment->attribute("width"), width);
            }
            const int64_t stationLoad = load[static_cast<size_t>(s)];
            // Every height carries its own rounding, so the tolerance grows with the number of
            // segments; the added one leaves some room for a station without tasks.
            EXPECT_NEAR(height, static_cast<double>(stationLoad) * scale,
                        rounding * static_cast<double>(childrenOfClass(*station, "task").size() + 1))
                << "station " << s << " with load " << stationLoad;
            const std::vector<const Element*> idle = childrenOfClass(*station, "idle");
            // The idle box hangs from the cycle line down to the top of the stack. In a station
            // without tasks bottom is still the base line, so the box covers the full height.
            if (stationLoad < balance.cycleTime) {
                ASSERT_EQ(idle.size(), 1u) << "station " << s;
                EXPECT_NEAR(idle[0]->number("y"), cycleY, rounding);
                EXPECT_NEAR(idle[0]->number("y") + idle[0]->number("height"), bottom, rounding);
            } else {
                // A load equal to c leaves nothing to fill, and one above c makes the bar rise
                // past the cycle line; neither gets an idle box.
                EXPECT_TRUE(idle.empty()) << "station " << s;
            }
            // A task number stands inside its own segment, which is tall enough for it.
            std::vector<const Element*> labels = childrenOfClass(*station, "n0");
            // Two classes of labels are held to the same rule. A segment without a label passes,
            // so small tasks may go unnumbered.
            for (const Element* label : childrenOfClass(*station, "n1")) labels.push_back(label);
            for (const Element* label : labels) {
                const std::string task = label->text;
                const Element* own = nullptr;
                for (const Element* segment : childrenOfClass(*station, "task")) {
                    if (segment->attribute("data-task") == task) own = segment;
                }
                // The search covers this station alone, so a label placed in another station's bar
                // stops the check here, before own is dereferenced.
                ASSERT_NE(own, nullptr) << "label " << task << " in station " << s;
                const double y = label->number("y");
                EXPECT_GE(y, own->number("y"));
                EXPECT_LE(y, own->number("y") + own->number("height"));
                EXPECT_GE(own->number("height"), label->number("font-size")) << "label " << task;
            }
        }
    }
    // The checks in the loop see only what was drawn; these counts also find what is missing, and
    // what was drawn in two rows. A station without tasks must still have its element.
    for (size_t j = 1; j <= n; ++j) EXPECT_EQ(drawnTask[j], 1) << "segments of task " << j;
    for (int64_t s = 1; s <= m; ++s) EXPECT_EQ(drawnStation[static_cast<size_t>(s)], 1) << "bars of station " << s;
}

// The picture of balance, checked by expectBars; the root for further checks.
Element expectDrawing(const LineBalance& balance) {
    // Element holds copies of its strings, so the returned tree does not depend on this local
    // text.
    const std::string svg = lineBalanceSvg(balance);
    EXPECT_FALSE(svg.empty());
    Element root = parsed(svg);
    expectBars(root, balance);
    return root;
}

// With none or several such elements it returns a text like "<0 note lines>", so the comparison in
// the test fails with a readable reason instead of an invalid index.
std::string headerText(const Element& root, const std::string& wanted) {
    const std::vector<const Element*> found = childrenOfClass(root, wanted);
    return found.size() == 1 ? found[0]->text : "<" + std::to_string(found.size()) + " " + wanted + " lines>";
}

// Five stations of c = 10, loads 10, 7, 9, 3, 10; task 4 takes no time.
LineBalance fiveStations() {
    LineBalance balance;
    balance.instance = "five.alb";
    balance.cycleTime = 10;
    balance.times = {4, 6, 3, 0, 4, 5, 4, 3, 2, 8};
    balance.stationOfTask = {1, 1, 2, 2, 2, 3, 3, 4, 5, 5};
    balance.stations = 5;
    return balance;
}

// stations stations of c = 100 and three tasks each on average, the tasks
// spread over the stations at random and in no order of their numbers.
LineBalance manyStations(int64_t stations, unsigned seed) {
    // Only raw generator values with % are used, no distribution: the standard fixes the output of
    // mt19937, so a seed gives the same line with any standard library.
    std::mt19937 random(seed);
    LineBalance balance;
    balance.instance = "many.alb";
    balance.cycleTime = 100;
    balance.stations = stations;
    std::vector<int64_t> load(static_cast<size_t>(stations) + 1, 0);
    for (int64_t s = 1; s <= stations; ++s) {
        const int tasks = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < tasks; ++k) {
            // Five tasks of up to 39 could reach 195, so each time is cut to what the station has
            // left of 100. A full station therefore gets tasks of time 0, which the drawing must
            // handle too.
            const int64_t time = std::min<int64_t>(static_cast<int64_t>(random() % 40), 100 - load[s]);
            load[s] += time;
            balance.times.push_back(time);
            balance.stationOfTask.push_back(s);
        }
    }
    // A Fisher-Yates shuffle from the back. Times and stations are swapped with the same k, so
    // each time stays with its station and the loads do not change.
    for (size_t j = balance.times.size(); j > 1; --j) {
        const size_t k = random() % j;
        std::swap(balance.times[j - 1], balance.times[k]);
        std::swap(balance.stationOfTask[j - 1], balance.stationOfTask[k]);
    }
    return balance;
}

// The label becomes part of the test's name, for which GoogleTest requires unique names of
// letters, digits and underscores.
struct DrawingCase {
    const char* label;
    LineBalance balance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DrawingCase; without it a failing case would be printed as raw bytes.
void PrintTo(const DrawingCase& drawing, std::ostream* out) { *out << drawing.label; }

// Station 2 holds 499999999999999 + 1 + 500000000000000 = 10^15, exactly c, so no idle box may
// appear, while the task of time 1 has next to no height. The values lie below 2^53 and are exact
// as doubles.
LineBalance hugeTimes() {
    LineBalance balance;
    balance.instance = "huge times";
    balance.cycleTime = 1000000000000000;
    balance.times = {1000000000000000, 499999999999999, 1, 500000000000000};
    balance.stationOfTask = {1, 2, 2, 2};
    balance.stations = 2;
    return balance;
}

// A load above the cycle time is drawn, not refused. Task 3 moves to station 1, for 4 + 6 + 3 =
// 13, which leaves station 2 with 0 + 4 = 4.
LineBalance overloaded() {
    LineBalance balance = fiveStations();
    balance.instance = "over";
    balance.stationOfTask = {1, 1, 1, 2, 2, 3, 3, 4, 5, 5};  // station 1: 13 > 10
    return balance;
}

class LineSvgDrawing : public testing::TestWithParam<DrawingCase> {};

TEST_P(LineSvgDrawing, EverySegmentStandsInItsBarUpToItsLoad) { expectDrawing(GetParam().balance); }

// The cases run from the smallest lines to wrapped ones. NoTasksOneStation is the corner where a
// station without any task is accepted, although more stations than tasks are refused for a line
// that has tasks.
INSTANTIATE_TEST_SUITE_P(
    Balances, LineSvgDrawing,
    testing::Values(DrawingCase{"FiveStations", fiveStations()},
                    DrawingCase{"OneTask", LineBalance{"one", 1, {1}, {1}, 1, "", {}, {}}},
                    DrawingCase{"NoTasksOneStation", LineBalance{"empty", 7, {}, {}, 1, "", {}, {}}},
                    DrawingCase{"TimesNearTheLimit", hugeTimes()},
                    DrawingCase{"StationAboveTheCycleTime", overloaded()},
                    DrawingCase{"FiftyStationsInOneRow", manyStations(50, 3)},
                    DrawingCase{"TwelveHundredStations", manyStations(1200, 1)}),
    [](const testing::TestParamInfo<DrawingCase>& info) { return info.param.label; });

TEST(LineSvg, HeaderGivesTheFiguresOfTheLine) {
    LineBalance balance = fiveStations();
    balance.note = "status: optimal";
    const Element root = expectDrawing(balance);
    EXPECT_EQ(headerText(root, "title"), "five.alb");
    // tsum 39 over 5 * 10; the loads fall short of the largest, 10, by 0, 3, 1, 7, 0: sqrt(59)
    EXPECT_EQ(headerText(root, "info"),
              "c = 10  \u00b7  5 stations  \u00b7  10 tasks  \u00b7  tsum 39  \u00b7  line efficiency 78.0 %  \u00b7  "
              "smoothness index 7.68");
    EXPECT_EQ(headerText(root, "note"), "status: optimal");
    EXPECT_EQ(childrenOfClass(root, "row").size(), 1u);
    // every station of a short line is numbered and its load given under it
    std::vector<std::string> numbers, loads;
    // These texts lie deeper than the root's children, so the whole tree is searched; document
    // order is then the order of the stations.
    for (const Element* text : allOfClass(root, "s")) numbers.push_back(text->text);
    for (const Element* text : allOfClass(root, "d")) loads.push_back(text->text);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(loads, (std::vector<std::string>{"10", "7", "9", "3", "10"}));
}

TEST(LineSvg, WithoutSolutionOnlyTheHeader) {
    // No assignment and a count of 0 together mean "no line", which is accepted; tasks assigned
    // with a count of 0 are refused in a later test.
    LineBalance balance{"none.alb", 5, {6, 3}, {}, 0, "status: infeasible (task 1 has time 6, above the cycle time 5)", {}, {}};
    const std::string svg = lineBalanceSvg(balance);
    const Element root = parsed(svg);
    EXPECT_EQ(headerText(root, "info"), "c = 5  \u00b7  2 tasks  \u00b7  tsum 9");
    EXPECT_EQ(headerText(root, "note"), balance.note);
    EXPECT_TRUE(allOfClass(root, "row").empty());
    EXPECT_TRUE(allOfClass(root, "task").empty());

    // no cycle time known either (a type-2 run without a line)
    balance.cycleTime = 0;
    // A cycle time of 0 is accepted here because there are no bars to measure; its figure just
    // drops out of the header.
    EXPECT_EQ(headerText(parsed(lineBalanceSvg(balance)), "info"), "2 tasks  \u00b7  tsum 9");
}

TEST(LineSvg, NamesAndNotesAreEscaped) {
    LineBalance balance = fiveStations();
    // Mixes markup with bytes XML cannot hold: control characters, a lone 0xff, a 0xc3 without its
    // second byte, and U+FFFF, which is valid UTF-8 but no XML character. Those must appear as
    // visible \x codes, while the proper two-byte character passes unchanged.
    balance.instance = "a<b>&\"c'\x01\x7f \xff\xc3 caf\xc3\xa9 \xef\xbf\xbf </text><script>";
    // Unescaped, the "]]>" and the '&' would be errors and the comment would vanish from the text
    // read back.
    balance.note = "]]> & <!-- -->";
    const Element root = expectDrawing(balance);
    EXPECT_EQ(headerText(root, "title"),
              "a<b>&\"c'\\x01\\x7f \\xff\\xc3 caf\xc3\xa9 \\xef\\xbf\\xbf </text><script>");
    EXPECT_EQ(headerText(root, "note"), balance.note);
    EXPECT_TRUE(allOfClass(root, "script").empty());

    // A long name is cut to 120 characters and an ellipsis.
    balance.instance = std::string(200, 'x');
    EXPECT_EQ(headerText(expectDrawing(balance), "title"), std::string(120, 'x') + "\u2026");
}

// More than 1000 stations: rows of 50, numbers that do not collide, a page
// of reasonable width and a file of reasonable size.
TEST(LineSvg, LongLinesWrapAndThinTheirLabels) {
    const LineBalance balance = manyStations(1234, 7);
    const std::string svg = lineBalanceSvg(balance);
    const Element root = expectDrawing(balance);
    const std::vector<const Element*> rows = childrenOfClass(root, "row");
    // 1234 = 24 * 50 + 34, so 25 rows with 34 stations in the last. ASSERT, since the checks below
    // are made for that number of rows.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_LE(root.number("width"), 1400);
    // The allowance is 200 bytes per task and 400 per station, so it scales with the line instead
    // of being one fixed size.
    EXPECT_LT(svg.size(), 200 * balance.times.size() + 400 * 1234) << "bytes";
    double lastCycleY = -1;
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<const Element*> stations = childrenOfClass(*rows[r], "station");
        EXPECT_EQ(stations.size(), r + 1 < rows.size() ? 50u : 34u);
        // rows below each other, not on top of each other
        const double cycleY = childrenOfClass(*rows[r], "cycle")[0]->number("y1");
        EXPECT_GT(cycleY, lastCycleY + 50);
        lastCycleY = cycleY;
        // the first station of every row is numbered; numbers are at least a four-digit width apart
        std::vector<std::pair<double, std::string>> numbers;
        for (const Element* station : stations) {
            for (const Element* text : childrenOfClass(*station, "s")) numbers.push_back({text->number("x"), text->text});
        }
        // Guards numbers[0] on the next line.
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers[0].second, stations[0]->attribute("data-station"));
        for (size_t k = 1; k < numbers.size(); ++k) {
            // The least distance is 4 * 10 * 0.6 = 24 drawing units.
            EXPECT_GE(numbers[k].first - numbers[k - 1].first, 4 * 10 * 0.6)
                << numbers[k - 1].second << " and " << numbers[k].second << " collide";
        }
        // Shows that numbers really were left out; the distance alone would also hold in a row
        // with wide bars.
        EXPECT_LT(numbers.size(), stations.size());
    }
}

TEST(LineSvg, InconsistentInputDrawsNothing) {
    // Each case is the sound five-station line with one change, so an empty result can be put down
    // to that change.
    const auto with = [](auto change) {
        LineBalance balance = fiveStations();
        change(balance);
        return balance;
    };
    // The overflow case sets two times to INT64_MAX / 2 + 1 = 2^62, whose sum 2^63 is one more
    // than int64_t holds. Removing the last entry leaves nine stations for ten tasks, and 11
    // stations is one more than there are tasks.
    const std::vector<std::pair<const char*, LineBalance>> cases = {
        {"cycle time 0", with([](LineBalance& b) { b.cycleTime = 0; })},
        {"negative time", with([](LineBalance& b) { b.times[3] = -1; })},
        {"sum beyond 64 bits", with([](LineBalance& b) { b.times[0] = b.times[1] = INT64_MAX / 2 + 1; })},
        {"station 0", with([](LineBalance& b) { b.stationOfTask[0] = 0; })},
        {"station above the count", with([](LineBalance& b) { b.stationOfTask[9] = 6; })},
        {"a station missing", with([](LineBalance& b) { b.stationOfTask.pop_back(); })},
        {"more stations than tasks", with([](LineBalance& b) { b.stations = 11; })},
        {"stations without a count", with([](LineBalance& b) { b.stations = 0; })},
    };
    for (const auto& [label, balance] : cases) EXPECT_EQ(lineBalanceSvg(balance), "") << label;
}

// An independent reader, when it is there.
TEST(LineSvg, XmllintAcceptsThePictures) {
    // The shell's status is 0 only if the command exists; otherwise the test is reported as
    // skipped, not as passed.
    if (system("command -v xmllint >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint not found: the pictures are not read by it (apt-get install libxml2-utils)";
    }
    LineBalance escaped = fiveStations();
    escaped.instance = "a<b>&\"c'\x01 \xff caf\xc3\xa9";
    const std::string dir = makeScratchDir();
    const std::vector<std::pair<std::string, LineBalance>> pictures = {
        {"five.svg", fiveStations()},
        {"many.svg", manyStations(1200, 2)},
        {"escaped.svg", escaped},
        {"none.svg", LineBalance{"none", 5, {6}, {}, 0, "status: infeasible", {}, {}}}};
    for (const auto& [file, balance] : pictures) {
        writeTextFile(dir + "/" + file, lineBalanceSvg(balance));
        // The name goes unquoted into a shell command and is relative to dir, so keep the names in
        // the list free of spaces and special characters.
        const ToolResult lint = runTool("/bin/sh", {"-c", "xmllint --noout " + file}, dir, 60);
        EXPECT_EQ(lint.exitStatus, 0) << file << ": " << lint.err;
    }
}

// ---- the programs

const std::vector<int> demoTimes = {5, 3, 6, 2};
// Task 1 precedes 2 and 3, which both precede 4. The times add up to 16, so c = 10 needs at least
// two stations, and two stations need at least c = 8; {1, 2} and {3, 4} have load 8 each and meet
// both bounds.
const std::vector<std::pair<int, int>> demoArcs = {{1, 2}, {1, 3}, {2, 4}, {3, 4}};

// The stations of the tasks in a picture, task 1 first.
std::vector<int64_t> drawnStations(const Element& root, size_t tasks) {
    // A task that is not drawn keeps 0, which no station has, so the comparison shows it. at()
    // throws on a number outside 1..tasks instead of writing past the end.
    std::vector<int64_t> station(tasks, 0);
    for (const Element* bar : allOfClass(root, "station")) {
        for (const Element* segment : childrenOfClass(*bar, "task")) {
            station.at(std::stoul(segment->attribute("data-task")) - 1) = std::stoll(bar->attribute("data-station"));
        }
    }
    return station;
}

// The only two-station line of the demo with c = 10 is {1, 2}, {3, 4}; with
// c = 5 task 3 (time 6) fits no station.
TEST(KarvenSvg, DrawsTheSolutionFoundOrTheStatusAlone) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", problemText(demoTimes, demoArcs));
    const ToolResult run = runTool(KARVEN_SOLVER_BINARY, {"-q", "-c", "10", "demo.in2", "--svg", "demo.svg"}, dir, 60);
    // ASSERT, because without a successful run there is no picture to read.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Element root = parsed(readTextFile(dir + "/demo.svg"));
    EXPECT_EQ(headerText(root, "title"), "demo.in2");
    EXPECT_EQ(headerText(root, "note"), "status: optimal");
    EXPECT_EQ(drawnStations(root, 4), (std::vector<int64_t>{1, 1, 2, 2}));

    // two stations: the smallest cycle time is 8, with the same line
    const ToolResult type2 =
        runTool(KARVEN_SOLVER_BINARY, {"-q", "--stations", "2", "demo.in2", "--svg", "type2.svg"}, dir, 60);
    ASSERT_EQ(type2.exitStatus, 0) << type2.err;
    const Element smallest = parsed(readTextFile(dir + "/type2.svg"));
    // rfind() with position 0 can match only at the start, so this tests that the text begins with
    // these figures.
    EXPECT_EQ(headerText(smallest, "info").rfind("c = 8  \u00b7  2 stations  ", 0), 0u) << headerText(smallest, "info");
    EXPECT_EQ(drawnStations(smallest, 4), (std::vector<int64_t>{1, 1, 2, 2}));

    const ToolResult none = runTool(KARVEN_SOLVER_BINARY, {"-q", "-c", "5", "demo.in2", "--svg", "none.svg"}, dir, 60);
    // An infeasible problem is an answer and not an error: the exit status is 0 and the picture is
    // written, with the header alone.
    ASSERT_EQ(none.exitStatus, 0) << none.err;
    const Element empty = parsed(readTextFile(dir + "/none.svg"));
    EXPECT_EQ(headerText(empty, "note"), "status: infeasible (task 3 has time 6, above the cycle time 5)");
    EXPECT_TRUE(allOfClass(empty, "station").empty());

    const ToolResult unwritable =
        runTool(KARVEN_SOLVER_BINARY, {"-q", "-c", "10", "demo.in2", "--svg", "missing/demo.svg"}, dir, 60);
    // A picture that cannot be written is an error even though the problem itself is solvable; the
    // empty standard output below shows that it was noticed before any result came out.
    EXPECT_EQ(unwritable.exitStatus, 2);
    EXPECT_NE(unwritable.err.find("karven: --svg: cannot open \"missing/demo.svg\""), std::string::npos)
        << unwritable.err;
    EXPECT_EQ(unwritable.out, "") << "the search ran";
}

// A solved line for demo.in2 with c = 10, as karven1 and karven write it.
std::string demoLine(const std::string& result, const std::string& stations) {
    // Builds one tab-separated result line in which only two fields vary: result is a count or an
    // interval such as [2,3], and stations lists the station of each task, task 1 first, itself
    // separated by tabs. The line ends in CR LF.
    std::string line = "demo.in2\t10\t" + result + "\t0,0010\t      3";
    for (int k = 0; k < 7; ++k) line += "\t2";
    return line + "\tTask assignments:\t" + stations + "\r\n";
}

TEST(KarvenCheckSvg, DrawsTheLastSoundLine) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", problemText(demoTimes, demoArcs));
    // The fourth line puts task 1 in station 2 and its successor 2 in station 1, and loads station
    // 2 with 5 + 6 + 2 = 13, above 10. So the third line is the last one to draw.
    writeTextFile(dir + "/results.out", demoLine("3", "1\t1\t2\t3") + demoLine("[2,3]", "1\t2\t2\t3") +
                                            demoLine("2", "1\t1\t2\t2") + demoLine("2", "2\t1\t2\t2"));
    const ToolResult check = runTool(KARVEN_CHECK_BINARY, {"--svg", "line.svg", "demo.in2", "10", "results.out"}, dir, 60);
    // The faulty line decides the exit status, but the picture of the sound line is written all
    // the same.
    EXPECT_EQ(check.exitStatus, 1) << "the last line is faulty";
    Element root = parsed(readTextFile(dir + "/line.svg"));
    // The note depends on the result field: a single count reads as proven minimal, an interval as
    // not proven with its lower end as the bound, as the next run shows.
    EXPECT_EQ(headerText(root, "note"), "line 3 of results.out: proven minimal");
    EXPECT_EQ(drawnStations(root, 4), (std::vector<int64_t>{1, 1, 2, 2}));

    writeTextFile(dir + "/results.out", demoLine("[2,3]", "1\t2\t2\t3"));
    // The option now stands after the file names, so both orders are covered. The picture replaces
    // the one of the run before, and the different note proves that it was rewritten.
    ASSERT_EQ(runTool(KARVEN_CHECK_BINARY, {"demo.in2", "10", "results.out", "--svg", "line.svg"}, dir, 60).exitStatus, 0);
    root = parsed(readTextFile(dir + "/line.svg"));
    EXPECT_EQ(headerText(root, "note"), "line 1 of results.out: not proven, lower bound 2");
    EXPECT_EQ(drawnStations(root, 4), (std::vector<int64_t>{1, 2, 2, 3}));

    // No sound line: nothing is written and a note says so.
    writeTextFile(dir + "/results.out", demoLine("2", "2\t1\t2\t2"));
    // A new file name is needed here, as line.svg already exists from the runs above and could not
    // show that nothing was written.
    const ToolResult faulty = runTool(KARVEN_CHECK_BINARY, {"--svg", "faulty.svg", "demo.in2", "10", "results.out"}, dir, 60);
    EXPECT_EQ(faulty.exitStatus, 1);
    EXPECT_FALSE(fileExists(dir + "/faulty.svg"));
    EXPECT_NE(faulty.err.find("karven-check: --svg: no sound line to draw; \"faulty.svg\" is not written"),
              std::string::npos)
        << faulty.err;

    // The line is sound again, so the exit status 2 below can come only from the picture, not from
    // the check.
    writeTextFile(dir + "/results.out", demoLine("2", "1\t1\t2\t2"));
    const ToolResult cannot =
        runTool(KARVEN_CHECK_BINARY, {"--svg", "missing/line.svg", "demo.in2", "10", "results.out"}, dir, 60);
    EXPECT_EQ(cannot.exitStatus, 2);
    EXPECT_NE(cannot.err.find("karven-check: --svg: cannot write \"missing/line.svg\""), std::string::npos)
        << cannot.err;
    // The option stands last with nothing behind it, and must be refused as a usage error rather
    // than ignored.
    const ToolResult missing = runTool(KARVEN_CHECK_BINARY, {"demo.in2", "10", "results.out", "--svg"}, dir, 60);
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.err.find("karven-check: --svg: expected the file of the picture, got nothing"),
              std::string::npos)
        << missing.err;
}

}  // namespace
