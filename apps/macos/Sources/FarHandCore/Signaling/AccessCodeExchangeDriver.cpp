#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

AccessCodeExchangeDriver::~AccessCodeExchangeDriver() {
  if (pakeTimeout_) pakeTimeout_->cancel();
}

QCoro::Task<> AccessCodeExchangeDriver::startControllerPake(SessionGrantPayload grant, std::string accessCode) {
  (void)grant;
  (void)accessCode;
  co_return;
}

QCoro::Task<> AccessCodeExchangeDriver::startHostPake(SessionGrantPayload grant) {
  (void)grant;
  co_return;
}

QCoro::Task<> AccessCodeExchangeDriver::handlePake(PakePayload payload) {
  (void)payload;
  co_return;
}

void AccessCodeExchangeDriver::peerEndedExchange(const std::string &byeReason) { (void)byeReason; }

void AccessCodeExchangeDriver::clearPake() {
  if (auto timeout = std::exchange(pakeTimeout_, nullptr)) timeout->cancel();
  pakeExchange_.reset();
  coordinator_.pakeComplete_ = false;
  coordinator_.pakeRequired_ = false;
  coordinator_.pakeControllerPubkey_.reset();
}

}  // namespace farhand
