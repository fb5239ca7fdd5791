#pragma once
// selectedClient: the first step of every screen's call to App Store Connect: the selected account
// and the client of its main key. Throws api::ASCError invalidCredentials "No App Store Connect
// account; add one in Settings" when no account is selected. GUI thread only (it reads AccountsModel).

#include <memory>

#include "core/client/account.h"
#include "core/client/asc_client.h"

namespace cvn::app {

class AccountsModel;

struct SelectedClient {
  client::Account account;
  std::shared_ptr<client::ASCClient> client;
};

SelectedClient selectedClient(AccountsModel& accounts);

}  // namespace cvn::app
