#include "platform/sim/interrupt_controller.h"

namespace platform::sim {

std::optional<uint8_t> InterruptController::acknowledge()
{
    for (uint8_t line = 0; line < 8; ++line) {
        if (in_service_ & bit(line)) return std::nullopt; // a line of this or higher priority is being served
        // A masked request stays latched and can be taken after unmasking.
        if ((requested_ & bit(line)) && !(masked_ & bit(line))) {
            requested_ &= static_cast<uint8_t>(~bit(line));
            in_service_ |= bit(line);
            return line;
        }
    }
    return std::nullopt;
}

void InterruptController::end_interrupt()
{
    for (uint8_t line = 0; line < 8; ++line) {
        // The lowest line in service was taken last, since only a higher priority gets past
        // acknowledge().
        if (in_service_ & bit(line)) {
            in_service_ &= static_cast<uint8_t>(~bit(line));
            return;
        }
    }
}

} // namespace platform::sim
