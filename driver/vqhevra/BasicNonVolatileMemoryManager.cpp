/*
 * Forwards each request to the memory section that holds the data, and keeps no state of its own.
 * Calibration reads first ask the section whether it is corrupt, and record an error specific to
 * that section if so. Whole-section writes and reloads skip that question, so corruption found
 * earlier does not block them with an error from here. Such writes are followed by a flush under
 * the same status. The user data and board attribute sections get no corruption check here.
 */
#include "vqhevra/BasicNonVolatileMemoryManager.h"

namespace vqhevra {

typedef BasicNonVolatileMemoryManager M;
using nVQKORAS100::tStatus;

// The check reports and calls the section all the same; the section then
// finds the error and does nothing.
void M::checkExternal(tStatus& s) {
  // Asks the section anew on each call, so a repaired section passes without any reset here.
  if (getExternalCalSection()->isCorrupt()) VQ_SET_CODE(s, kStatusExternalCalCorrupt);
}
void M::checkSelf(tStatus& s) {
  if (getSelfCalSection()->isCorrupt()) VQ_SET_CODE(s, kStatusSelfCalCorrupt);
}
void M::checkFactory(tStatus& s) {
  if (getFactoryCalSection()->isCorrupt()) VQ_SET_CODE(s, kStatusFactoryCalCorrupt);
}

uint32_t M::getDataSize(tStatus& s) { return getDataSection()->getSize(s); }
uint32_t M::readData(tUserBuffer& d, tStatus& s) { return getDataSection()->read(d, s); }
// One status runs through both steps, so the flush sees an error left by the write.
void M::writeData(tUserBuffer& src, tStatus& s) {
  getDataSection()->write(src, s);
  getDataSection()->flush(s);
}
bool M::reloadData(tStatus& s) { return getDataSection()->reload(s); }

// Only answers the question: it takes no status and sets no error.
bool M::isExternalCalCorrupt() { return getExternalCalSection()->isCorrupt(); }
uint32_t M::getExternalCalSize(tStatus& s) {
  checkExternal(s);
  return getExternalCalSection()->getSize(s);
}
uint32_t M::readExternalCal(tUserBuffer& d, tStatus& s) {
  checkExternal(s);
  return getExternalCalSection()->read(d, s);
}
// No checkExternal() here: its error would reach the section and stop the rewriting of a corrupt
// one. The password hash is handed over together with the data.
void M::writeExternalCal(tUserBuffer& src, uint32_t hash, tStatus& s) {
  getExternalCalSection()->write(src, hash, s);
  getExternalCalSection()->flush(s);
}
bool M::reloadExternalCal(tStatus& s) { return getExternalCalSection()->reload(s); }
void M::getExternalCalPasswordHash(uint32_t& h, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->getPasswordHash(h, s);
}
// Unlike writeExternalCal(), the single-field setters check for corruption first, as they change
// one field and leave the rest in place. They also call no flush here.
void M::setExternalCalPasswordHash(uint32_t h, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->setPasswordHash(h, s);
}
void M::getCalDueDate(uint32_t& d, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->getCalDueDate(d, s);
}
void M::setCalDueDate(const uint32_t& d, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->setCalDueDate(d, s);
}
void M::getExternalCalVerificationTime(uint64_t& first, uint64_t& second, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->getVerificationTime(first, second, s);
}
void M::setExternalCalVerificationTime(uint64_t first, uint64_t second, tStatus& s) {
  checkExternal(s);
  getExternalCalSection()->setVerificationTime(first, second, s);
}

bool M::isSelfCalCorrupt() { return getSelfCalSection()->isCorrupt(); }
uint32_t M::getSelfCalSize(tStatus& s) {
  checkSelf(s);
  return getSelfCalSection()->getSize(s);
}
uint32_t M::readSelfCal(tUserBuffer& d, tStatus& s) {
  checkSelf(s);
  return getSelfCalSection()->read(d, s);
}
// The two time words and the value go to the section in the same call as the data, ahead of the
// one flush.
void M::writeSelfCal(tUserBuffer& src, uint64_t first, uint64_t second, uint32_t value,
                     tStatus& s) {
  getSelfCalSection()->write(src, first, second, value, s);
  getSelfCalSection()->flush(s);
}
// Unchecked, so a corrupt section can still be asked to load again.
bool M::reloadSelfCal(tStatus& s) { return getSelfCalSection()->reload(s); }
void M::getSelfCalTime(uint64_t& first, uint64_t& second, tStatus& s) {
  checkSelf(s);
  getSelfCalSection()->getTime(first, second, s);
}
void M::getSelfCalValue(uint32_t& v, tStatus& s) {
  checkSelf(s);
  getSelfCalSection()->getValue(v, s);
}

uint32_t M::getBoardAttribute(uint32_t id, tStatus& s) {
  return getBoardAttributeSection()->getAttribute(id, s);
}
// Passed on without a flush; any storing is up to the section.
void M::setBoardAttribute(uint32_t id, uint32_t value, tStatus& s) {
  getBoardAttributeSection()->setAttribute(id, value, s);
}

uint32_t M::getFactoryCalSize(tStatus& s) {
  checkFactory(s);
  return getFactoryCalSection()->getSize(s);
}
uint32_t M::readFactoryCal(tUserBuffer& d, tStatus& s) {
  checkFactory(s);
  return getFactoryCalSection()->read(d, s);
}
// Unchecked like the other calibration writes, while reading and sizing this section do check.
void M::writeFactoryCal(tUserBuffer& src, tStatus& s) {
  getFactoryCalSection()->write(src, s);
  getFactoryCalSection()->flush(s);
}

// The indexed forms work like the plain data calls on the section chosen by index. The index is
// not checked here, so getDataSection(index) must return a section for it.
uint32_t M::getDataSize(uint32_t index, tStatus& s) { return getDataSection(index)->getSize(s); }
uint32_t M::readData(uint32_t index, tUserBuffer& d, tStatus& s) {
  return getDataSection(index)->read(d, s);
}
void M::writeData(uint32_t index, tUserBuffer& src, tStatus& s) {
  getDataSection(index)->write(src, s);
  getDataSection(index)->flush(s);
}

}  // namespace vqhevra
