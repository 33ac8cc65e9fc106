#include "core/moment/decide_scan.h"

namespace kiv::moment {

DecideVerdict resolve(const DecideAsk& ask) {
    DecideVerdict verdict;
    verdict.decision = "could_not_see";
    verdict.walk = false;
    verdict.could_not_see = true;
    verdict.backed = false;
    verdict.openings = ask.openings;
    return verdict;
}

DecideVerdict apply(const DecideVerdict& verdict, const DecideApply& /*act*/) { return verdict; }

}  // namespace kiv::moment
