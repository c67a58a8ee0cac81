/*
 * Gives the bus interface's virtual destructor its one out-of-line definition.
 */
#include "source/registers/spi/iSpiBus.h"

namespace vqzorvikkbd {

iSpiBus::~iSpiBus() {}

}  // namespace vqzorvikkbd
