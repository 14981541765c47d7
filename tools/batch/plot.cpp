// The plot users compare solvers with: for every group, the share of its
// runs proven optimal within t seconds, against t on a logarithmic axis.
// Each curve is a step function that rises by 1/runs at the seconds of every
// proven run; runs faster than the left edge (the clock's millisecond
// resolution, or the decade of the fastest run) rise at the edge. A plain
// SVG file, written directly. compare draws the same plot with one curve
// per table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch.h"

namespace {

// The outer size and the four margins leave a frame of 670 by 380 pixels, with its corners at (70,
// 40) and (740, 420).
constexpr double width = 760;
constexpr double height = 480;
constexpr double left = 70;
constexpr double right = 20;
constexpr double top = 40;
constexpr double bottom = 60;
// Curves and legend rows both pick their colour by index modulo the array length, so they match;
// with more than ten curves the colours repeat.
constexpr const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

// Works character by character into a new string, so the ampersands it writes are not escaped
// again: "a<b" becomes "a&lt;b".
std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '&') out += "&amp;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '"') out += "&quot;";
        else out += ch;
    }
    return out;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Adding 0.5 before the truncating cast guards against a power that comes out slightly below the
// whole number. Negative exponents are spelled out digit by digit: -3 gives "0.", two zeros and
// "1", so 0.001.
std::string decadeLabel(int exponent) {
    if (exponent >= 0) return std::to_string(static_cast<long long>(std::pow(10.0, exponent) + 0.5));
    return "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + "1";
}

}  // namespace

// Builds one curve per group, in the order in which the groups first appear in the run list; index
// maps a group to its position in curves. Every run counts towards its group's total, whatever its
// outcome, so unproven runs hold the curve below 100 %.
bool writePlot(const std::string& path) {
    std::vector<ProvenCurve> curves;
    std::map<std::string, size_t> index;
    double longest = 0.0;
    for (const Run& run : runs) {
        if (index.find(run.group) == index.end()) {
            index[run.group] = curves.size();
            curves.push_back(ProvenCurve{run.group, 0, {}});
        }
        // Taken only after the push_back above, which may reallocate the vector and would leave an
        // earlier reference dangling.
        ProvenCurve& curve = curves[index[run.group]];
        ++curve.runs;
        // A limit without a leading number reads as 0 and leaves longest unchanged. Including the
        // limits stretches the axis to the time allowed, even when all runs ended sooner.
        const double limit = std::strtod(run.limit.c_str(), nullptr);
        longest = std::max(longest, limit);
        double seconds = 0;
        // Any run with a known time can widen the axis, but only proven ones raise the curve.
        if (secondsOfRun(run, seconds)) {
            longest = std::max(longest, seconds);
            if (run.outcome == Optimal) curve.solved.push_back(seconds);
        }
    }
    return writeProvenPlot(path, std::move(curves), longest);
}

// Takes the curves by value because it sorts their times. The longest passed in is only a lower
// bound for the axis, since a longer proven time extends it. Returns false when the file can't be
// opened or written.
bool writeProvenPlot(const std::string& path, std::vector<ProvenCurve> curves, double longest) {
    double fastest = 1e300;
    for (const ProvenCurve& curve : curves) {
        for (const double seconds : curve.solved) {
            fastest = std::min(fastest, seconds);
            longest = std::max(longest, seconds);
        }
    }
    // The clock counts milliseconds: faster runs show 0 seconds and rise at the left edge.
    if (fastest > 1e299) fastest = 1.0;
    // Rounds down to a whole decade: 0.25 s has logarithm -0.6 and starts the axis at 0.1. Times
    // below a millisecond, including 0, start it at 0.001.
    const int lowDecade = static_cast<int>(std::floor(std::log10(std::max(1e-3, fastest))));
    // The small subtraction keeps an exact power of ten from being rounded up a decade by
    // floating-point error: 1000 ends the axis at 3, and so does 300.
    int highDecade = static_cast<int>(std::ceil(std::log10(std::max(longest, 1.0)) - 1e-9));
    // At least one decade must remain, because xOf divides by the difference.
    if (highDecade <= lowDecade) highDecade = lowDecade + 1;
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    const auto xOf = [&](double seconds) {
        // The logarithm of 0 is minus infinity, so such times go to the left edge directly. With
        // decades -1 to 3, 10 s lands at 70 + 670 * 2 / 4 = 405.
        const double exponent = seconds > 0 ? std::log10(seconds) : lowDecade;
        const double clamped = std::min(std::max(exponent, static_cast<double>(lowDecade)), static_cast<double>(highDecade));
        return left + plotWidth * (clamped - lowDecade) / (highDecade - lowDecade);
    };
    // A little room above 100 %, so that a curve that reaches it stays visible under the frame.
    const auto yOf = [&](double share) { return top + plotHeight * (1.0 - share / 1.05); };

    // Later SVG elements cover earlier ones, so the order is background, grid, frame, curves,
    // legend.
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << width / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">Runs proven optimal within the time</text>\n";
    for (int decade = lowDecade; decade <= highDecade; ++decade) {
        const std::string x = number(xOf(std::pow(10.0, decade)));
        svg << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << top + plotHeight
            << "\" stroke=\"#dddddd\"/>\n";
        svg << "<text x=\"" << x << "\" y=\"" << top + plotHeight + 18 << "\" text-anchor=\"middle\">" << decadeLabel(decade)
            << "</text>\n";
    }
    for (int percent = 0; percent <= 100; percent += 20) {
        const std::string y = number(yOf(percent / 100.0));
        svg << "<line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << left + plotWidth << "\" y2=\"" << y
            << "\" stroke=\"#dddddd\"/>\n";
        svg << "<text x=\"" << left - 8 << "\" y=\"" << y << "\" text-anchor=\"end\" dominant-baseline=\"middle\">" << percent
            << "%</text>\n";
    }
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotWidth << "\" height=\"" << plotHeight
        << "\" fill=\"none\" stroke=\"black\"/>\n";
    svg << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << height - 18
        << "\" text-anchor=\"middle\">seconds (logarithmic)</text>\n";
    svg << "<text transform=\"translate(18 " << top + plotHeight / 2
        << ") rotate(-90)\" text-anchor=\"middle\">runs proven optimal</text>\n";

    for (size_t k = 0; k < curves.size(); ++k) {
        ProvenCurve& curve = curves[k];
        // The line is drawn from left to right and the share accumulates, so the times must
        // ascend.
        std::sort(curve.solved.begin(), curve.solved.end());
        const char* colour = colours[k % (sizeof colours / sizeof colours[0])];
        std::string points = number(left);
        points += ',';
        points += number(yOf(0));
        double share = 0.0;
        for (const double seconds : curve.solved) {
            const std::string x = number(xOf(seconds));
            const auto addPoint = [&points](const std::string& px, const std::string& py) {
                points += ' ';
                points += px;
                points += ',';
                points += py;
            };
            // Two points per proven run make the step: across at the old share, then straight up
            // to the new one. With 4 runs proven at 1 s and 10 s, the curve rises to 25 %, then to
            // 50 %.
            addPoint(x, number(yOf(share)));
            share += 1.0 / curve.runs;
            addPoint(x, number(yOf(share)));
        }
        // Extends the last share to the right edge; a curve without proven runs is a flat line at
        // 0 %.
        points += ' ';
        points += number(left + plotWidth);
        points += ',';
        points += number(yOf(share));
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"" << points << "\"/>\n";
    }
    // The legend in the lower right corner, where the curves of solved shares rarely go.
    // Wide enough for the longest entry, at about 7 pixels a character.
    const auto entry = [](const ProvenCurve& curve) {
        return curve.label + " (" + std::to_string(curve.solved.size()) + " of " + std::to_string(curve.runs) + ")";
    };
    size_t longestEntry = 0;
    for (const ProvenCurve& curve : curves) longestEntry = std::max(longestEntry, entry(curve).size());
    // The 48 covers the colour sample and padding. A 40-character entry gives 328 pixels; up to 36
    // characters the minimum of 300 holds.
    const double legendWidth = std::min(plotWidth - 20, std::max(300.0, 48 + 7.0 * static_cast<double>(longestEntry)));
    const double legendX = left + plotWidth - legendWidth - 10;
    // The box grows upwards from 10 pixels above the frame's bottom: three curves give a top of
    // 348 and a height of 62.
    const double legendTop = top + plotHeight - 10 - 18 * static_cast<double>(curves.size()) - 8;
    svg << "<rect x=\"" << legendX << "\" y=\"" << legendTop << "\" width=\"" << legendWidth << "\" height=\""
        << 18 * static_cast<double>(curves.size()) + 8 << "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
    for (size_t k = 0; k < curves.size(); ++k) {
        const char* colour = colours[k % (sizeof colours / sizeof colours[0])];
        const double legendY = legendTop + 13 + 18 * static_cast<double>(k);
        svg << "<line x1=\"" << legendX + 8 << "\" y1=\"" << legendY << "\" x2=\"" << legendX + 32 << "\" y2=\"" << legendY
            << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>\n";
        svg << "<text x=\"" << legendX + 38 << "\" y=\"" << legendY << "\" dominant-baseline=\"middle\">"
            << escaped(entry(curves[k])) << "</text>\n";
    }
    svg << "</svg>\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << svg.str();
    // Closing flushes the buffer, so a late write error, such as a full disk, still shows in the
    // check below.
    file.close();
    return !file.fail();
}
