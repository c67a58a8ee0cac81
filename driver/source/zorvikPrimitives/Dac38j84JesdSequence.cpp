/*
 * Lists the register steps that MainDacPrimitive::configureJesd plays from first row to last,
 * stopping at the first error.
 */
#include "source/zorvikPrimitives/Dac38j84JesdSequence.h"

namespace vqzorvikkbd {
namespace dac38j84 {

// Registers 3, 31, 62 and 74 appear twice with different bits or values, so rows can't be merged
// or sorted. Register 3, for example, has bit 0 cleared midway and set by the last row, and
// register 31 has bit 1 raised and then lowered again.
const tJesdStep kJesdSteps[] = {
    {26, kForced, 0x002F, 0x0026},  {49, kForced, 0x1400, 0x1000},
    {59, kForced, 0xF800, 0x0800},  {60, kForced, 0x9FFE, 0x0228},
    {61, kForced, 0x70FF, 0x0088},  {62, kForced, 0xE77E, 0x0108},
    {70, kForced, 0xFFFE, 0x1882},  {71, kForced, 0xF800, 0x0000},
    {95, kForced, 0x7777, 0x3210},  {96, kForced, 0x7777, 0x7654},
    {74, kForced, 0xFFC0, 0x0F00},  {37, kForced, 0xE000, 0x2000},
    {36, kForced, 0x0070, 0x0010},  {0, kForced, 0x0F00, 0x0000},
    {4, kForced, 0xFFFF, 0xF0F0},   {5, kForced, 0xFF0F, 0xEF07},
    {62, kForced, 0xE000, 0xE000},  {6, kForced, 0xFFFF, 0xF0F0},
    {34, kPathSelects, 0, 0},       {3, kForced, 0xF081, 0xF000},
    {75, kForced, 0x1FFF, 0x1200},  {76, kForced, 0x1F1F, 0x1F03},
    {77, kForced, 0xFF1F, 0x0100},  {78, kForced, 0x1F7F, 0x0F4F},
    {81, kForced, 0xFFFF, 0x00FF},  {92, kForced, 0x7777, 0x0001},
    {97, kForced, 0x000F, 0x0001},  {108, kAlarmWait, 0, 0},
    {74, kForced, 0x001F, 0x0001},  {27, kForced, 0x8000, 0x8000},
    {31, kPending, 0x0002, 0x0002}, {31, kPending, 0x0002, 0x0000},
    {3, kPending, 0x0001, 0x0001},
};
// Derived from the table, so a new row needs no other change.
const uint32_t kJesdStepCount = sizeof(kJesdSteps) / sizeof(kJesdSteps[0]);

}  // namespace dac38j84
}  // namespace vqzorvikkbd
