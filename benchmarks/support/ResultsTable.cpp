// The results table: each comparison's medians, instructions, ratios and
// verdicts against its target, the notes, and the targets met and missed.

#include "BenchTable.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace orvolyt::bench {
namespace {

// Negative means no figure and prints as a dash. Otherwise the count is scaled to its range: 12345
// gives "12.3k".
std::string formatCount(double count)
{
    char text[32];
    if (count < 0)
        return "-";
    if (count < 1e3)
        std::snprintf(text, sizeof text, "%.0f", count);
    else if (count < 1e6)
        std::snprintf(text, sizeof text, "%.1fk", count / 1e3);
    else if (count < 1e9)
        std::snprintf(text, sizeof text, "%.1fM", count / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2fG", count / 1e9);
    return text;
}

// The fraction is cut off, not rounded: 2048.9 gives "2048 KiB".
std::string formatKib(double kib)
{
    if (kib < 0)
        return "-";
    return std::to_string(static_cast<long long>(kib)) + " KiB";
}

// Shortens a measurement's name to what follows the last slash, so "plan/.../Scan" gives "Scan"; a
// name without a slash stays whole.
std::string lastPart(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// "1.05", and with a target "<= 1.10 met"; the verdict is counted.
struct Verdicts
{
    int met = 0;
    std::vector<std::string> missed;

    // Returns an empty text and counts nothing when judging is off, no target is set (zero or
    // less) or the ratio is missing. A ratio equal to the target is met. The unrounded ratio
    // decides, so 0.603 misses 0.60 although the table shows 0.60.
    std::string judge(double ratio, double target, bool judging, const std::string& what)
    {
        if (!judging || target <= 0 || ratio < 0)
            return std::string();
        char text[32];
        const bool ok = ratio <= target;
        std::snprintf(text, sizeof text, "<= %.2f %s", target, ok ? "met" : "MISSED");
        if (ok) {
            ++met;
        } else {
            // A third decimal, so that "0.603 > 0.60" does not read "0.60 > 0.60".
            char line[48];
            std::snprintf(line, sizeof line, " %.3f > %.2f", ratio, target);
            missed.push_back(what + line);
        }
        return text;
    }
};

// A ratio of -1 marks a missing side or a zero divisor and prints as a dash.
std::string ratioText(double ratio, int digits)
{
    if (ratio < 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.*f", digits, ratio);
    return text;
}

// Instruction counts do not vary between runs: their ratios get a third decimal.
constexpr int kTimeDigits = 2;
constexpr int kCountDigits = 3;

} // namespace

// Takes nanoseconds and picks the unit by size: 1234 gives "1.23 us". Negative means not measured.
std::string FormatTime(double nanoseconds)
{
    char text[32];
    if (nanoseconds < 0)
        return "-";
    if (nanoseconds < 1e3)
        std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    else if (nanoseconds < 1e6)
        std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    else if (nanoseconds < 1e9)
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f s", nanoseconds / 1e9);
    return text;
}

// Goes through the rows in the order they were added, printing comparisons at once and holding
// notes and missed targets back for the end. Without judge the figures still appear, but no
// verdict is formed or counted.
void Table::printTable(bool judge) const
{
    std::printf("\n%-30s %-34s %-18s %10s %10s %6s %-14s %8s %8s %6s %s\n", "operation", "size", "against", "time",
                "against", "ratio", judge ? "target" : "", "instr", "against", "ratio", judge ? "target" : "");
    Verdicts verdicts;
    // A heading waits here until a comparison below it is printed, so a section whose rows are all
    // skipped leaves no heading. A following section simply replaces it.
    std::string pendingSection;
    std::vector<std::string> notes;
    for (const Row& row : m_rows) {
        if (row.note) {
            std::string line = row.note(*this);
            if (!line.empty())
                notes.push_back(std::move(line));
            continue;
        }
        if (!row.section.empty()) {
            pendingSection = row.section;
            continue;
        }
        const Comparison& c = row.comparison;
        const char* kind = c.memory ? "peak" : "time";
        const double measured = figure(kind, c.measured);
        double against = -1;
        std::string chosen;
        // The smallest available figure becomes the baseline: with Lookup at 5 ms and Scan at 3
        // ms, Scan is chosen. Negative figures are passed over, so a missing candidate cannot win.
        for (const std::string& name : c.against) {
            const double value = figure(kind, name);
            if (value >= 0 && (against < 0 || value < against)) {
                against = value;
                chosen = name;
            }
        }
        // Dropped only if both sides are missing; with one side present the row is printed with
        // dashes for the other.
        if (measured < 0 && against < 0)
            continue;
        if (!pendingSection.empty()) {
            std::printf("-- %s\n", pendingSection.c_str());
            pendingSection.clear();
        }
        std::string label = c.againstLabel;
        // Names the winner only where there was a choice, as in "better plan (Scan)".
        if (c.against.size() > 1 && !chosen.empty())
            label += " (" + lastPart(chosen) + ")";
        // Requiring against > 0 avoids a division by zero, and -1 keeps judge from counting the
        // row.
        const double ratio = measured >= 0 && against > 0 ? measured / against : -1;
        const std::string what = c.operation + ", " + c.size + ", against " + label;
        // Judged before the instructions, so a row that misses both targets lists its time first.
        const std::string timeVerdict = verdicts.judge(ratio, c.target.time, judge, what + (c.memory ? "" : ", time"));
        const std::string format = c.memory ? formatKib(measured) : FormatTime(measured);
        const std::string againstFormat = c.memory ? formatKib(against) : FormatTime(against);

        std::string instructions;
        const double measuredCount = c.memory ? -1 : figure("instructions", c.measured);
        // Uses the candidate chosen by time, even if another ran fewer instructions, so both
        // ratios of a row compare with the same measurement. Memory rows have no instruction
        // figures.
        const double againstCount = chosen.empty() || c.memory ? -1 : figure("instructions", chosen);
        // Both counts are needed; otherwise these columns stay blank and the instruction target is
        // not counted.
        if (measuredCount >= 0 && againstCount >= 0) {
            const double countRatio = measuredCount >= 0 && againstCount > 0 ? measuredCount / againstCount : -1;
            char text[96];
            std::snprintf(text, sizeof text, "%8s %8s %6s %s", formatCount(measuredCount).c_str(),
                          formatCount(againstCount).c_str(), ratioText(countRatio, kCountDigits).c_str(),
                          verdicts.judge(countRatio, c.target.instructions, judge, what + ", instructions").c_str());
            instructions = text;
        }
        std::printf("%-30s %-34s %-20s %10s %10s %6s %-14s %s\n", c.operation.c_str(), c.size.c_str(), label.c_str(),
                    format.c_str(), againstFormat.c_str(), ratioText(ratio, kTimeDigits).c_str(), timeVerdict.c_str(),
                    instructions.c_str());
    }
    for (const std::string& note : notes)
        std::printf("* %s\n", note.c_str());
    if (judge) {
        // The total covers only verdicts actually formed, so targets whose figures are missing
        // count neither as met nor as missed.
        std::printf("* targets met: %d of %d\n", verdicts.met, verdicts.met + static_cast<int>(verdicts.missed.size()));
        for (const std::string& missed : verdicts.missed)
            std::printf("* MISSED: %s\n", missed.c_str());
    } else {
        std::printf("* small fixtures: the targets apply to the full run only\n");
    }
    std::fflush(stdout);
}

} // namespace orvolyt::bench
