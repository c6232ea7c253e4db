-- Reopens a saved session in a fresh process, prints what the host holds and saves it
-- again as the snapshot "reopened", which holds the plug-in's state as reopened.
start_engine ()
local session = load_session (work_dir .. "/" .. session_name, session_name)
assert (session, "could not reopen " .. session_name)
print ("SESSION\t" .. session_name)
print_controls (find_plugin (session))
wait_for_blocks ()
session:save_state ("reopened", false, false, false, false, false)
close_session ()
