// The host's workflow-server command: a job opened with the server link,
// its server parameters and the server's barcode codes printed.
#pragma once

#include <ostream>
#include <string>

class jobstr;

namespace TivaneHost {

// Connects the link to `address` (empty: the environment variable
// "ZR_SERVER", else no connection) through a receiver of the link's connect
// request, as the editor does.
void ConnectServerLink(const std::string& address);
// Removes the receiver and disconnects.
void DisconnectServerLink();

// Prints "connection: yes|no", "job id: ID", the counts of the server
// parameters ("server parameters: F fixed, G global, J job, P product, Q
// product-part"), one line "ID KXID KEY = [VALUE]" per server parameter (a
// job opened without the link shows those its file holds, KXID 0) and
// "barcodes for the host: BARIDTYP=CODE ..." (the codes the barcode check
// handed to the host).
void PrintServerLink(jobstr* job, std::ostream& out);

}  // namespace TivaneHost
