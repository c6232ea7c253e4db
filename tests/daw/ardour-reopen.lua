-- Reopens a saved session in a fresh process and prints what the host holds.
start_engine ()
local session = load_session (work_dir .. "/" .. session_name, session_name)
assert (session, "could not reopen " .. session_name)
print ("SESSION\t" .. session_name)
print_controls (find_plugin (session))
close_session ()
