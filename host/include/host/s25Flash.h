// The flash controller with its S25 flash (host/s25FlashModel.h), mounted
// with the board's other FPGA blocks (host/registerTable.h).
#pragma once
#include "host/registerTable.h"
