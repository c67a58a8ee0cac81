// The engines' settings records as the requests carry them; their layouts
// are part of the request interface. Flags are the user's bytes: any value
// but 0 means set.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace vqzorvikkbdtypes {

struct FpgaPathSelectSettings {
  // Commit writes only the low 8 bits: 0x102 reaches the register as 0x02.
  uint32_t pathSelect;
  uint8_t pathFlag;
};

struct DigitalCorrectionSettings {
  uint16_t gain;
  // Two bytes of padding after gain put this at offset 4.
  uint32_t offset;
};

struct ResamplerSettings {
  // Commit writes the low 48 bits to the ratio register.
  uint64_t ratio;
  // Must not be 0 on an engine with the resampler capability, or commit fails with an invalid
  // argument.
  uint32_t ratioDivisor;
  // 18 bits of this and of reg30Value reach the registers.
  uint32_t reg19Value;
  uint32_t reg30Value;
  uint16_t reg31Value;
};

// 57 bytes of meaning; copied whole by kSize.
struct VqWavoEngineSettings {
  // The last field is one byte at offset 56, so the meaning ends at 57, while alignment to 8 bytes
  // rounds sizeof up to 64. A field added at the end must raise this number, or
  // deployChannelSettings would not copy it.
  static constexpr uint64_t kSize = 57;
  FpgaPathSelectSettings pathSelect;
  uint8_t masterChannel;
  uint8_t masterFlag;
  DigitalCorrectionSettings correction;
  uint8_t reg14Flag;
  uint16_t reg14Value;
  uint8_t reg15Flag;
  uint16_t reg15Value;
  ResamplerSettings resampler;
  uint8_t reg32Value;
};

struct NcoSettings {
  uint64_t reg6Word;
  uint32_t reg12Word;
  // Fills offsets 12 to 15, so that reg26WordA starts at 16.
  uint32_t padding12;   // no meaning
  uint32_t reg26WordA;
  uint8_t reg26ByteA;
  uint32_t reg26WordB;
  uint8_t reg26ByteB;
  uint64_t reg27Word;
  uint64_t reg28Word;
  uint64_t reg29Word;
  uint32_t tableWord0;
  // The four flags take offsets 60 to 63 and end the record at 64 without trailing padding.
  uint8_t flag49;
  uint8_t flag50;
  uint8_t flag51;
  uint8_t flag52;
};

typedef uint16_t FixedDacEngineSettings;
typedef uint32_t FrequencyListSettings;

struct FrequencyListData {
  uint64_t reg6Word;
  uint64_t reg8Word;
  // Gain and offset are laid out as in DigitalCorrectionSettings, here from offset 16.
  uint16_t gain;
  uint32_t offset;
  uint32_t reg12WordA;
  uint8_t reg12ByteA;
  uint32_t reg12WordB;
  uint8_t reg12ByteB;
  uint64_t reg13Word;
  uint64_t reg14Word;
  uint64_t reg15Word;
};

struct TriggerSyncSettings {
  // Three bytes of padding follow, which puts mode at 4 and flag at 8.
  uint8_t enable;
  uint32_t mode;
  uint32_t flag;
};

// The generation engine delay as the request hands it out.
struct tFixedPointFormat {
  uint8_t isSigned;
  uint8_t wordLength;
  // Bits left of the binary point; wordLength minus this is the fraction, 64 - 32 = 32 for the
  // engine delay.
  uint16_t integerWordLength;
};
struct tFixedPointValue {
  // The bits as read; divide by 2 to the power of the fraction bits to get the value.
  uint64_t raw;
  tFixedPointFormat format;
};
struct GenerationEngineDelay {
  // Upper half of one 64-bit register, with low as the other half: high 1 and low 2 stand for
  // 0x100000002.
  uint32_t high;
  uint32_t low;
  tFixedPointValue delay;
};

// These checks stop the build when a changed field would shift the layout that requests rely on.
static_assert(sizeof(FpgaPathSelectSettings) == 8);
static_assert(sizeof(DigitalCorrectionSettings) == 8 && offsetof(DigitalCorrectionSettings, offset) == 4);
static_assert(sizeof(ResamplerSettings) == 24 && offsetof(ResamplerSettings, reg31Value) == 20);
static_assert(offsetof(VqWavoEngineSettings, masterChannel) == 8 &&
              offsetof(VqWavoEngineSettings, masterFlag) == 9 &&
              offsetof(VqWavoEngineSettings, correction) == 12 &&
              offsetof(VqWavoEngineSettings, reg14Flag) == 20 &&
              offsetof(VqWavoEngineSettings, reg14Value) == 22 &&
              offsetof(VqWavoEngineSettings, reg15Flag) == 24 &&
              offsetof(VqWavoEngineSettings, reg15Value) == 26 &&
              offsetof(VqWavoEngineSettings, resampler) == 32 &&
              offsetof(VqWavoEngineSettings, reg32Value) == 56);
static_assert(sizeof(NcoSettings) == 64 && offsetof(NcoSettings, reg26WordA) == 16 &&
              offsetof(NcoSettings, reg26ByteA) == 20 && offsetof(NcoSettings, reg26WordB) == 24 &&
              offsetof(NcoSettings, reg26ByteB) == 28 && offsetof(NcoSettings, reg27Word) == 32 &&
              offsetof(NcoSettings, tableWord0) == 56 && offsetof(NcoSettings, flag52) == 63);
static_assert(sizeof(FrequencyListData) == 64 && offsetof(FrequencyListData, gain) == 16 &&
              offsetof(FrequencyListData, offset) == 20 &&
              offsetof(FrequencyListData, reg12WordA) == 24 &&
              offsetof(FrequencyListData, reg12ByteA) == 28 &&
              offsetof(FrequencyListData, reg12WordB) == 32 &&
              offsetof(FrequencyListData, reg12ByteB) == 36 &&
              offsetof(FrequencyListData, reg13Word) == 40 &&
              offsetof(FrequencyListData, reg15Word) == 56);
static_assert(sizeof(TriggerSyncSettings) == 12 && offsetof(TriggerSyncSettings, flag) == 8);
// The value takes 12 bytes and is padded to 16 by the alignment of raw.
static_assert(sizeof(tFixedPointValue) == 16);
static_assert(sizeof(GenerationEngineDelay) == 24 && offsetof(GenerationEngineDelay, delay) == 8);

}  // namespace vqzorvikkbdtypes
