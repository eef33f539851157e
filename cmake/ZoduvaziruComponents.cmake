# The installed tree falls into three parts, each its own Debian package, so that a bench PC
# without a desktop takes the command-line tool without the GUI libraries. Every install rule
# names its part (COMPONENT); the program of each part is what its package is named after.
set(ZODUVAZIRU_COMPONENTS app cli sim)
set(ZODUVAZIRU_PACKAGE_app zoduvaziru)            # the window and its desktop integration
set(ZODUVAZIRU_PACKAGE_cli zoduvaziru-cli)        # the command-line tool
set(ZODUVAZIRU_PACKAGE_sim zoduvaziru-reader-sim) # the virtual reader
