// Drawing a line balance. The layout is computed from the station count:
// the pitch of a bar shrinks from 90 px down to 24 px as stations are
// added, and beyond 50 stations the bars wrap into rows of 50 (or of the
// most multiple of ten that fits). Heights are in proportion to the times,
// the cycle time (or a larger load) spanning the bar height of the row.
// Segment edges are the rounded positions of the running sums of a
// station's times, so the heights of its segments add up to the rounded
// height of its load.
#include "io/lineSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lengths are in px. At the narrowest pitch this width holds 1200 / 24 = 50 bars, the same number
// as mostPerRow.
constexpr double plotWidth = 1200;  // the widest row of bars
constexpr double widestPitch = 90;
constexpr double narrowestPitch = 24;
constexpr int64_t mostPerRow = 50;
constexpr double rightMargin = 20;
constexpr double leastWidth = 760;  // room for the header
constexpr double stationFont = 10;
constexpr double charWidth = 0.62;  // of the font size, for digits of a sans-serif font
constexpr size_t longestName = 120; // characters of the instance name shown

// A coordinate with at most two decimals, without trailing zeros.
std::string px(double value) {
    // The text shrinks in steps: 300 is printed as "300.00", loses its zeros and then its point. A
    // tiny negative value becomes "-0.00" and then "-0", which the last test turns into "0".
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    if (shown.find('.') != std::string::npos) {
        while (shown.back() == '0') shown.pop_back();
        if (shown.back() == '.') shown.pop_back();
    }
    if (shown == "-0") shown = "0";
    return shown;
}

// Rounds to the two decimals that px prints. Heights are differences of such rounded edges, so the
// numbers written to the file meet without gaps or overlaps.
double rounded(double value) { return std::round(value * 100) / 100; }

std::string whole(int64_t value) { return std::to_string(static_cast<long long>(value)); }

// Counts the characters of the printed number, which the layout turns into widths.
size_t digits(int64_t value) { return whole(value).size(); }

// The number of bytes of the UTF-8 sequence at text[at], or 0 when the
// bytes there are not one (or are U+FFFE or U+FFFF, which XML refuses).
size_t utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // The second byte is usually 80 to bf. Some lead bytes narrow that range, which excludes
    // overlong forms: e0 must be followed by at least a0, f0 by at least 90.
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads below, as a sequence cut off by the end of the text would make them
    // run past it.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
    }
    if (length == 3 && lead == 0xef && byte(at + 1) == 0xbf && byte(at + 2) >= 0xbe) return 0;
    return length;
}

// The characters of a UTF-8 text (bytes that are not one count one each).
size_t characters(const std::string& text) {
    size_t count = 0;
    // A byte of the form 10xxxxxx continues a character and is not counted, so a two-byte letter
    // counts as 1.
    for (const char ch : text) count += (static_cast<unsigned char>(ch) & 0xc0) != 0x80;
    return count;
}

// At most longestName characters of the name, then an ellipsis.
std::string shortened(const std::string& name) {
    // The cut falls just before the byte that begins character 121, so no multi-byte character is
    // split. A name of exactly 120 characters never reaches that cut and is returned whole.
    size_t characters = 0;
    for (size_t at = 0; at < name.size(); ++at) {
        if ((static_cast<unsigned char>(name[at]) & 0xc0) == 0x80) continue;
        if (characters++ == longestName) return name.substr(0, at) + "\xe2\x80\xa6";
    }
    return name;
}

std::string fixed(long double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
    return text;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... stations between two numbers so
// that numbers of the given width do not touch.
int64_t labelStep(double pitch, double labelWidth) {
    // The loop has no upper limit and ends because pitch is positive. With a pitch of 24 and
    // labels 30.8 wide, step 1 gives 24, which is too little, and step 2 gives 48, so the result
    // is 2.
    for (int64_t step = 1;; step *= 10) {
        for (const int64_t factor : {1, 2, 5}) {
            if (static_cast<double>(step * factor) * pitch >= labelWidth) return step * factor;
        }
    }
}

// The class names are put together in lineBalanceSvg: a segment is t0, t1, x0 or x1, and its
// number has the same tone behind an n (n0, n1, nx0, nx1), white on the dark tones and dark on the
// pale ones. The numbers ignore the pointer, so that the tooltip of the segment below them still
// appears. The font sizes of the title, info and note classes are repeated in the width estimate
// of the header.
const char* styleText =
    "text{font-family:DejaVu Sans,Arial,Helvetica,sans-serif;fill:#222}"
    ".title{font-size:16px;font-weight:bold}"
    ".info{font-size:13px}"
    ".note{font-size:13px;fill:#555}"
    ".legend{font-size:12px;fill:#444}"
    ".t0{fill:#4e79a7}.t1{fill:#a0cbe8}.x0{fill:#e15759}.x1{fill:#ff9d9a}"
    ".task{stroke:#fff;stroke-width:0.6}"
    ".idle{fill:#f2f2f2;stroke:#b8b8b8;stroke-width:0.8;stroke-dasharray:3 2}"
    ".cycle{stroke:#d62728;stroke-width:1.6;stroke-dasharray:7 4}"
    ".base{stroke:#666;stroke-width:1}"
    ".n0,.n1{text-anchor:middle;dominant-baseline:central;pointer-events:none}"
    ".n0{fill:#fff}.n1{fill:#102840}"
    ".nx0,.nx1{text-anchor:middle;dominant-baseline:central;pointer-events:none}.nx0{fill:#fff}.nx1{fill:#102840}"
    ".s{font-size:10px;text-anchor:middle;fill:#333}"
    ".d{font-size:10px;text-anchor:middle;fill:#777}"
    ".caption{font-size:10px;text-anchor:end;fill:#555}"
    ".axis{font-size:10px;text-anchor:end;fill:#555;dominant-baseline:central}"
    ".caxis{font-size:10px;text-anchor:end;fill:#d62728;dominant-baseline:central}";

}  // namespace

// Makes a text fit for both element content and quoted attributes. Valid UTF-8 sequences are
// copied whole; a control character, or a byte that belongs to no valid sequence, is written as
// visible text, for instance a tab as \x09, because XML refuses most control characters even as
// references.
std::string svgEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            // A length of 0 falls through to the switch, which escapes this single byte; the scan
            // then resumes at the next byte, so one bad byte does not swallow the characters after
            // it.
            const size_t length = utf8Length(text, at);
            if (length > 0) {
                out.append(text, at, length);
                at += length;
                continue;
            }
        }
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (byte < 0x20 || byte >= 0x7f) {
                    // Room for the backslash, the x, two hex digits and the closing zero.
                    char escaped[5];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                } else {
                    out.push_back(static_cast<char>(byte));
                }
        }
        ++at;
    }
    return out;
}

// Works in three stages: it checks the whole input and returns an empty string if anything is
// inconsistent, then groups the tasks by station and fixes all sizes, and only then writes the
// SVG. With m = 0 there is no assignment to draw and the result is the header alone.
std::string lineBalanceSvg(const LineBalance& balance) {
    const int64_t n = static_cast<int64_t>(balance.times.size());
    const int64_t c = balance.cycleTime;
    const int64_t m = balance.stations;
    // A cycle time of 0 is accepted only without stations, which keeps the efficiency below from
    // dividing by zero. The limit on m ties the tables per station to the task count; a problem
    // without tasks may still show one empty station.
    if (c < (m > 0 ? 1 : 0) || m < 0 || m > std::max<int64_t>(n, 1)) return {};
    int64_t tsum = 0;
    for (const int64_t time : balance.times) {
        // Since no time is negative and the total fits 64 bits, no station load, being a part of
        // that total, can overflow later.
        if (time < 0 || __builtin_add_overflow(tsum, time, &tsum)) return {};
    }
    // Without stations the list must be empty; otherwise it needs one entry per task, as the loops
    // below index it by task.
    if (static_cast<int64_t>(balance.stationOfTask.size()) != (m > 0 ? n : 0)) return {};
    for (const int64_t station : balance.stationOfTask) {
        if (station < 1 || station > m) return {};
    }
    if (!balance.names.empty() && static_cast<int64_t>(balance.names.size()) != n) return {};
    // With names: the tooltip gives the name and the number, the label the
    // name when it is no longer than the longest number (it fits the same
    // room), the number otherwise.
    const auto taskName = [&](int64_t task) {
        if (balance.names.empty()) return whole(task);
        return svgEscaped(balance.names[static_cast<size_t>(task - 1)]) + " (" + whole(task) + ")";
    };
    const auto taskLabel = [&](int64_t task) {
        if (balance.names.empty()) return whole(task);
        const std::string& name = balance.names[static_cast<size_t>(task - 1)];
        size_t characters = 0;  // of UTF-8: the bytes that begin one
        for (const char ch : name) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        // With 100 tasks the longest number has 3 digits, so a task named "A7" shows its name and
        // one named "press" shows its number.
        return characters <= digits(std::max<int64_t>(n, 1)) ? svgEscaped(name) : whole(task);
    };
    // An empty exitLeg means a straight line. The size test also refuses legs given without
    // stations, because stationOfTask is empty then.
    const bool uLine = !balance.exitLeg.empty();
    if (uLine && balance.exitLeg.size() != balance.stationOfTask.size()) return {};
    for (const uint8_t leg : balance.exitLeg) {
        if (leg > 1) return {};
    }

    // The tasks of every station in increasing order: first[s - 1] ..
    // first[s] - 1 index tasksByStation.
    std::vector<int64_t> load(static_cast<size_t>(m), 0);
    // A counting sort: the tasks of station s are counted one place further on, so that the
    // running sums turn the counts into start positions. For tasks 1, 2, 3 in stations 2, 1, 2 the
    // counts 0, 1, 2 become 0, 1, 3, and tasksByStation becomes 2, 1, 3.
    std::vector<size_t> first(static_cast<size_t>(m) + 1, 0);
    for (int64_t j = 0; j < (m > 0 ? n : 0); ++j) {
        const size_t s = static_cast<size_t>(balance.stationOfTask[static_cast<size_t>(j)] - 1);
        load[s] += balance.times[static_cast<size_t>(j)];
        ++first[s + 1];
    }
    for (size_t s = 0; s < static_cast<size_t>(m); ++s) first[s + 1] += first[s];
    std::vector<int64_t> tasksByStation(static_cast<size_t>(m > 0 ? n : 0));
    {
        // A copy of the start positions, advanced as tasks are placed; first itself must stay
        // unchanged because the drawing loop reads the ranges from it.
        std::vector<size_t> next(first.begin(), first.end() - 1);
        for (int64_t j = 0; j < (m > 0 ? n : 0); ++j) {
            const size_t s = static_cast<size_t>(balance.stationOfTask[static_cast<size_t>(j)] - 1);
            tasksByStation[next[s]++] = j + 1;
        }
        // On a U-line the entry leg first (bottom), then the exit leg, each in increasing order.
        if (uLine) {
            for (size_t s = 0; s < static_cast<size_t>(m); ++s) {
                // The partition has to be stable, as a plain one could lose the increasing order
                // within each leg.
                std::stable_partition(tasksByStation.begin() + static_cast<std::ptrdiff_t>(first[s]),
                                      tasksByStation.begin() + static_cast<std::ptrdiff_t>(first[s + 1]),
                                      [&](int64_t task) { return balance.exitLeg[static_cast<size_t>(task - 1)] == 0; });
            }
        }
    }
    // Without stations load is empty and max_element would return its end, which must not be read.
    const int64_t maxLoad = m > 0 ? *std::max_element(load.begin(), load.end()) : 0;
    // The smoothness index is the root of the summed squared gaps to the largest load: loads 10, 8
    // and 7 give gaps 0, 2 and 3, and the root of 13, shown as 3.61. Squares of 64-bit gaps can
    // leave the integer range, hence the long double.
    long double squares = 0;
    for (const int64_t l : load) {
        const long double gap = static_cast<long double>(maxLoad - l);
        squares += gap * gap;
    }

    // Layout.
    double pitch = widestPitch;
    int64_t perRow = std::max<int64_t>(m, 1);
    if (m > 0) {
        // For 120 stations 1200 / 120 = 10 is raised to the narrowest pitch of 24, which gives 50
        // bars per row and 3 rows.
        pitch = std::clamp(plotWidth / static_cast<double>(m), narrowestPitch, widestPitch);
        perRow = std::min<int64_t>({m, static_cast<int64_t>(plotWidth / pitch), mostPerRow});
        if (perRow < m) {
            // With a multiple of ten per row, each new row starts at a number such as 51 or 101.
            // The pitch is then widened so that a full row fills the plot width.
            if (perRow >= 10) perRow -= perRow % 10;
            pitch = plotWidth / static_cast<double>(perRow);
        }
    }
    const int64_t rows = m > 0 ? (m + perRow - 1) / perRow : 0;
    const double barHeight = rows <= 1 ? 300 : rows <= 4 ? 200 : 160;
    // A fifth of the pitch, but at least 3 px, separates the bars: a pitch of 90 leaves bars of
    // 72, one of 24 leaves bars of 19.
    const double gap = std::max(3.0, std::round(pitch * 0.2));
    const double barWidth = pitch - gap;
    // Task numbers are written across the bar when the longest fits its
    // width, otherwise along it; a segment is numbered when the longest
    // number fits it, so that the same segments are numbered in either case.
    const double taskFont = pitch >= 40 ? 11 : 9;
    // With 100 tasks and a pitch of 24, the number needs 3 * 9 * 0.62 + 4 = 20.74 px. That exceeds
    // the bar width of 19, so numbers are turned along the bar and a segment must be at least
    // 20.74 px high to get one.
    const double numberLength = static_cast<double>(digits(std::max<int64_t>(n, 1))) * taskFont * charWidth + 4;
    const bool across = numberLength <= barWidth;
    const double leastNumbered = across ? taskFont + 1 : numberLength;
    const bool numbersFit = across || taskFont + 2 <= barWidth;
    const double stationLabelWidth = static_cast<double>(digits(std::max<int64_t>(m, 1))) * stationFont * charWidth + 6;
    const int64_t step = labelStep(pitch, stationLabelWidth);
    // Decided once from the largest load, so either all stations show their load or none does. At
    // a pitch of 24, two digits need 20.4 px and fit, while three need 26.6 and do not.
    const bool showLoads = static_cast<double>(digits(maxLoad)) * stationFont * charWidth + 8 <= pitch;
    const double left = std::max(56.0, static_cast<double>(digits(std::max(c, maxLoad))) * stationFont * charWidth + 16);
    // If a load exceeds c, the tallest bar takes the full height and the cycle line sits lower.
    // The 1 keeps the scale finite when c and all loads are 0.
    const int64_t top = std::max<int64_t>({c, maxLoad, 1});
    const double scale = barHeight / static_cast<double>(top);

    const bool hasNote = !balance.note.empty();
    const double infoY = 46;
    const double noteY = infoY + 20;
    const double legendY = (hasNote ? noteY : infoY) + 24;
    // A U-line has a second legend line and needs 18 px more. These offsets go with the positions
    // used when the legend is written, so change both together.
    const double header = m > 0 ? legendY + (uLine ? 38 : 20) : (hasNote ? noteY : infoY) + 16;
    const double rowHead = 12;
    const double rowFoot = showLoads ? 32 : 20;
    const double rowHeight = rowHead + barHeight + rowFoot + 14;
    const double height = header + static_cast<double>(rows) * rowHeight + 4;

    // The header: the instance, the figures and the note, wide enough for them.
    const std::string separator = "  \xc2\xb7  ";
    // info is built from numbers and fixed words only, which is why it is written below without
    // escaping, unlike the title and the note.
    std::string info = c > 0 ? "c = " + whole(c) + separator : std::string();
    if (m > 0) info += whole(m) + (m == 1 ? " station" : " stations") + separator;
    info += whole(n) + (n == 1 ? " task" : " tasks") + separator + "tsum " + whole(tsum);
    if (m > 0) {
        // The product of m and c can exceed 64 bits, so it is formed in long double. A tsum of 27
        // over 3 stations with c = 10 gives 90.0 %.
        const long double capacity = static_cast<long double>(m) * static_cast<long double>(c);
        info += separator + "line efficiency " + fixed(100.0L * static_cast<long double>(tsum) / capacity, 1) + " %";
        info += separator + "smoothness index " + fixed(std::sqrt(squares), 2);
    }
    const std::string title = shortened(balance.instance);
    // An estimate from character counts, with 16 px of margin on each side. The note is not
    // shortened, so a long one widens the whole picture.
    const double headerWidth = 32 + std::max({static_cast<double>(characters(title)) * 16 * charWidth,
                                              static_cast<double>(characters(info)) * 13 * charWidth,
                                              static_cast<double>(characters(balance.note)) * 13 * charWidth});
    const double width = std::max({leastWidth, headerWidth, left + static_cast<double>(perRow) * pitch + rightMargin});

    std::string svg;
    // Only a guess that saves reallocations; the string grows beyond it when names or the note are
    // long.
    svg.reserve(static_cast<size_t>(1024 + 160 * n + 200 * m));
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" + px(height) +
           "\" viewBox=\"0 0 " + px(width) + " " + px(height) + "\">\n";
    svg += "<style>" + std::string(styleText) + "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

    svg += "<text class=\"title\" x=\"16\" y=\"24\">" + svgEscaped(title) + "</text>\n";
    svg += "<text class=\"info\" x=\"16\" y=\"" + px(infoY) + "\">" + info + "</text>\n";
    if (hasNote) svg += "<text class=\"note\" x=\"16\" y=\"" + px(noteY) + "\">" + svgEscaped(balance.note) + "</text>\n";
    if (m > 0) {
        const std::string y = px(legendY - 10), textY = px(legendY);
        svg += "<g class=\"legend\">";
        svg += "<rect class=\"t0\" x=\"16\" y=\"" + y + "\" width=\"12\" height=\"12\"/>";
        svg += "<rect class=\"t1\" x=\"28\" y=\"" + y + "\" width=\"12\" height=\"12\"/>";
        svg += "<text class=\"legend\" x=\"46\" y=\"" + textY + "\">tasks, bottom up in increasing order (number inside when it fits)</text>";
        if (uLine) {
            const std::string below = px(legendY + 8), belowText = px(legendY + 18);
            svg += "<rect class=\"x0\" x=\"16\" y=\"" + below + "\" width=\"12\" height=\"12\"/>";
            svg += "<rect class=\"x1\" x=\"28\" y=\"" + below + "\" width=\"12\" height=\"12\"/>";
            svg += "<text class=\"legend\" x=\"46\" y=\"" + belowText +
                   "\">U-line: tasks of the exit leg (those of the entry leg in blue, below them)</text>";
        }
        svg += "<rect class=\"idle\" x=\"446\" y=\"" + y + "\" width=\"12\" height=\"12\"/>";
        svg += "<text class=\"legend\" x=\"464\" y=\"" + textY + "\">idle time</text>";
        svg += "<line class=\"cycle\" x1=\"536\" y1=\"" + px(legendY - 4) + "\" x2=\"566\" y2=\"" + px(legendY - 4) + "\"/>";
        svg += "<text class=\"legend\" x=\"572\" y=\"" + textY + "\">cycle time c</text>";
        svg += "</g>\n";
    }

    for (int64_t row = 0; row < rows; ++row) {
        const double rowTop = header + static_cast<double>(row) * rowHeight;
        const double base = rowTop + rowHead + barHeight;
        // Computed and rounded exactly like the segment edges below, so a station whose load
        // equals c ends on this very value and gets no idle box.
        const double cycleY = rounded(base - static_cast<double>(c) * scale);
        const double lineEnd = left + static_cast<double>(perRow) * pitch;
        svg += "<g class=\"row\">\n";
        svg += "<text class=\"caxis\" x=\"" + px(left - 8) + "\" y=\"" + px(cycleY) + "\">" + whole(c) + "</text>";
        svg += "<text class=\"axis\" x=\"" + px(left - 8) + "\" y=\"" + px(base) + "\">0</text>\n";
        const double numberY = base + 13;
        svg += "<text class=\"caption\" x=\"" + px(left - 8) + "\" y=\"" + px(numberY) + "\">station</text>";
        if (showLoads) svg += "<text class=\"caption\" x=\"" + px(left - 8) + "\" y=\"" + px(numberY + 13) + "\">load</text>";
        svg += "\n";

        // from and to count stations from 0, and the last row may hold fewer than perRow. Its base
        // and cycle lines still run the full row width, as lineEnd depends on perRow.
        const int64_t from = row * perRow, to = std::min(m, from + perRow);
        for (int64_t s = from; s < to; ++s) {
            const double x = left + static_cast<double>(s - from) * pitch + gap / 2;
            const std::string xText = px(x), widthText = px(barWidth);
            const int64_t stationLoad = load[static_cast<size_t>(s)];
            svg += "<g class=\"station\" data-station=\"" + whole(s + 1) + "\"><title>station " + whole(s + 1) +
                   ": load " + whole(stationLoad) + ", idle " + whole(std::max<int64_t>(c - stationLoad, 0)) +
                   "</title>\n";
            // Each edge comes from the running sum, so rounding errors do not add up. Three tasks
            // of time 1 on a scale of 300 px for 7 have edges 42.86, 85.71 and 128.57 above the
            // base, hence heights of 42.86, 42.85 and 42.86.
            int64_t sum = 0;
            double below = base;
            std::string labels;
            for (size_t k = first[static_cast<size_t>(s)]; k < first[static_cast<size_t>(s) + 1]; ++k) {
                const int64_t task = tasksByStation[k];
                const int64_t time = balance.times[static_cast<size_t>(task - 1)];
                sum += time;
                const double y = rounded(base - static_cast<double>(sum) * scale);
                // A task of time 0 gets a height of 0; its rect is still written, but it is too
                // low for a number.
                const double h = std::max(0.0, below - y);
                const bool exit = uLine && balance.exitLeg[static_cast<size_t>(task - 1)] != 0;
                // The tone alternates by position within the station and not by task number, so
                // neighbouring segments always differ.
                const std::string tone = std::string(exit ? "x" : "") +
                                         ((k - first[static_cast<size_t>(s)]) % 2 == 0 ? "0" : "1");
                const std::string leg = !uLine ? std::string() : exit ? " data-leg=\"exit\"" : " data-leg=\"entry\"";
                svg += "<rect class=\"task " + std::string(exit ? "" : "t") + tone + "\" data-task=\"" + whole(task) +
                       "\"" + leg + " x=\"" + xText + "\" y=\"" + px(y) + "\" width=\"" + widthText + "\" height=\"" +
                       px(h) + "\"><title>task " + taskName(task) + ": time " + whole(time) +
                       (!uLine ? "" : exit ? " (exit leg)" : " (entry leg)") + "</title></rect>\n";
                if (numbersFit && h >= leastNumbered) {
                    const std::string cx = px(x + barWidth / 2), cy = px(y + h / 2);
                    // Collected here and appended after the segments and the idle box, because SVG
                    // paints in document order and a later rect would cover an earlier number.
                    labels += "<text class=\"n" + std::string(tone) + "\" x=\"" + cx + "\" y=\"" + cy +
                              "\" font-size=\"" + px(taskFont) + "\"" +
                              (across ? std::string() : " transform=\"rotate(-90 " + cx + " " + cy + ")\"") + ">" +
                              taskLabel(task) + "</text>\n";
                }
                below = y;
            }
            // y grows downwards, so the top of the load lies below the cycle line only when time
            // is left; a station above c gets no box.
            if (below > cycleY) {
                svg += "<rect class=\"idle\" x=\"" + xText + "\" y=\"" + px(cycleY) + "\" width=\"" + widthText +
                       "\" height=\"" + px(below - cycleY) + "\"/>\n";
            }
            svg += labels;
            const int64_t number = s + 1;
            // The first station of a row is always numbered, then every step-th
            // one that is far enough from it.
            const bool numbered =
                s == from ||
                (number % step == 0 && static_cast<double>(s - from) * pitch >= stationLabelWidth);
            if (numbered) {
                svg += "<text class=\"s\" x=\"" + px(x + barWidth / 2) + "\" y=\"" + px(numberY) + "\">" +
                       whole(number) + "</text>\n";
            }
            if (showLoads) {
                svg += "<text class=\"d\" x=\"" + px(x + barWidth / 2) + "\" y=\"" + px(numberY + 13) + "\">" +
                       whole(stationLoad) + "</text>\n";
            }
            svg += "</g>\n";
        }
        // The lines last, over the bars that reach them.
        svg += "<line class=\"base\" x1=\"" + px(left - 4) + "\" y1=\"" + px(base) + "\" x2=\"" + px(lineEnd) +
               "\" y2=\"" + px(base) + "\"/>\n";
        svg += "<line class=\"cycle\" x1=\"" + px(left - 4) + "\" y1=\"" + px(cycleY) + "\" x2=\"" + px(lineEnd) +
               "\" y2=\"" + px(cycleY) + "\"/>\n";
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}
